#pragma once

#include "model/SecretServiceStore.h"
#include "model/SecretStore.h"

#include <atomic>
#include <memory>

// The desktop's keyring through the app's own client, counting the calls under way, so a test can let
// the calls a run left waiting end before the next run asks anything, as they do when the old process
// is gone before the new one starts.
class CountedKeyring : public SecretStore {
    template <typename Call>
    auto counted(const Call& call)
    {
        ++*m_underWay;
        auto outcome = call();
        --*m_underWay;
        return outcome;
    }

public:
    explicit CountedKeyring(std::shared_ptr<std::atomic<int>> underWay) : m_underWay(std::move(underWay)) {}

    Result<std::optional<QString>> read(const QString& recordId) override
    {
        return counted([&] { return m_keyring.read(recordId); });
    }
    Status store(const QString& recordId, const QString& secret) override
    {
        return counted([&] { return m_keyring.store(recordId, secret); });
    }
    Status remove(const QString& recordId) override
    {
        return counted([&] { return m_keyring.remove(recordId); });
    }

private:
    std::shared_ptr<std::atomic<int>> m_underWay;
    SecretServiceStore m_keyring;
};
