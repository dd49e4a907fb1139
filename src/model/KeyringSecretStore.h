#pragma once

#include "model/SecretFileStore.h"

#include <functional>
#include <memory>
#include <mutex>

// Secrets in the desktop's keyring while it keeps them, else in a file only the user can read. The
// keyring is opened and probed when the first secret is read or written, not before. Once it has
// refused a secret (locked, its prompt dismissed, no collection to store in) or no keyring answers at
// all, every secret of this run goes to the file and the keyring is asked nothing more, so its prompt
// shows at most once.
class KeyringSecretStore : public SecretStore {
public:
    // The keyring, or none when nothing answers on the session bus.
    using Opener = std::function<std::shared_ptr<SecretStore>()>;

    KeyringSecretStore(Opener openKeyring, QString fallbackPath);

    Result<std::optional<QString>> read(const QString& recordId) override;
    Status store(const QString& recordId, const QString& secret) override;
    Status remove(const QString& recordId) override;
    std::optional<QString> fallbackPath() const override;

private:
    template <typename Outcome>
    Outcome run(const std::function<Outcome(SecretStore&)>& call);
    SecretStore& chosen();
    void fallBack(const QString& reason);

    Opener m_openKeyring;
    QString m_filePath;
    SecretFileStore m_file;
    // One call at a time: two calls waiting on the keyring at once would each bring up its prompt.
    std::mutex m_io;
    bool m_opened = false;                  // under m_io
    std::shared_ptr<SecretStore> m_keyring; // under m_io; none once it refused
    // Apart from m_io, so a window asking where secrets went never waits for the keyring.
    mutable std::mutex m_refusalMutex;
    bool m_refused = false;
};
