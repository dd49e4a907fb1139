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

    // The desktop's Secret Service when it answers on the session bus and passes probe(); otherwise a
    // file in the data folder readable only by the user, announced by one warning line per process. The
    // choice is made when the first secret is read or written, not here.
    static Result<std::shared_ptr<SecretStore>> create();
    // The preferred store when there is one and it passes probe(); otherwise the file at fallbackPath.
    static std::shared_ptr<SecretStore> choose(std::shared_ptr<SecretStore> preferred, const QString& fallbackPath);
    // Stores a throw-away secret, reads it back and removes it: a service can answer on the bus and
    // still be unable to store (no default collection, say).
    static Status probe(SecretStore& store);
};
