#pragma once

#include "model/Result.h"

#include <QString>

#include <memory>
#include <optional>

// Keeps secrets (API keys) out of the store file, keyed by the id of the record they belong to.
class SecretStore {
public:
    virtual ~SecretStore() = default;

    virtual Result<std::optional<QString>> read(const QString& recordId) = 0;
    virtual Status store(const QString& recordId, const QString& secret) = 0;
    virtual Status remove(const QString& recordId) = 0;

    // The desktop's Secret Service when one answers on the session bus; otherwise a file in the
    // data folder readable only by the user, announced by one warning line per process.
    static Result<std::shared_ptr<SecretStore>> create();
};
