#pragma once

#include "model/Result.h"

#include <QString>

#include <chrono>
#include <memory>
#include <optional>

// Keeps secrets (API keys) out of the store file, keyed by the id of the record they belong to.
class SecretStore {
public:
    // How long the keyring may take to answer before it is given up on for this run.
    static constexpr std::chrono::milliseconds keyringWait{10000};

    virtual ~SecretStore() = default;

    virtual Result<std::optional<QString>> read(const QString& recordId) = 0;
    virtual Status store(const QString& recordId, const QString& secret) = 0;
    virtual Status remove(const QString& recordId) = 0;
    // The keyring is asked nothing more this run: a call waiting for its answer, and every later one,
    // goes to the file instead.
    virtual void giveUpOnKeyring() {}
    // The file that holds the record's secret in place of the keyring, when one does.
    virtual std::optional<QString> fileHolding(const QString&) const { return std::nullopt; }
    // Whether the record's secret was removed while the keyring could not be made to remove it: it is
    // never read back, and the keyring is asked to remove it again whenever it answers.
    virtual bool removalPending(const QString&) const { return false; }

    // The one store of this run for the data folder, shared by everything that keeps a secret: the
    // desktop's keyring while it keeps secrets, else a file there readable only by the user (see
    // KeyringSecretStore). Nothing asks the keyring until the first secret is read or written.
    static Result<std::shared_ptr<SecretStore>> create();
    // Stores a throw-away secret, reads it back and removes it: a service can answer on the bus and
    // still be unable to store (no default collection, say).
    static Status probe(SecretStore& store);
    // The domain of a failure that means the keyring gave no answer in time, which is no refusal.
    static inline const QString noAnswerDomain = QStringLiteral("SecretService.NoAnswer");
};
