#pragma once

#include "model/SecretStore.h"

struct _SecretService;

// Secrets in the desktop's Secret Service (org.freedesktop.secrets) through libsecret, over a
// connection of its own to the service, opened when the first secret is read or written.
class SecretServiceStore : public SecretStore {
public:
    // Asks the session bus first, so a machine without one answers at once instead of timing out.
    static bool isAvailable();

    SecretServiceStore() = default;
    ~SecretServiceStore() override;
    SecretServiceStore(const SecretServiceStore&) = delete;
    SecretServiceStore& operator=(const SecretServiceStore&) = delete;

    Result<std::optional<QString>> read(const QString& recordId) override;
    Status store(const QString& recordId, const QString& secret) override;
    Status remove(const QString& recordId) override;

private:
    Result<_SecretService*> service();

    _SecretService* m_service = nullptr;
};
