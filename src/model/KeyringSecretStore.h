#pragma once

#include "model/SecretFileStore.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

// Secrets in the desktop's keyring while it keeps them, else in a file only the user can read. The
// keyring is opened and probed when the first secret is read or written, not before. Once it has
// refused a secret (locked, its prompt dismissed, no collection to store in), no keyring answers at
// all, or it gave no answer within its wait, every secret of this run goes to the file and the keyring
// is asked nothing more, so its prompt shows at most once and a late answer changes nothing. A record
// the file lacks then reads as an error, since the keyring that did not answer may hold it.
// The file holds a record only while the keyring does not, so what it holds is the newest: a keyring
// in use takes it over when it is next read. A secret removed while the keyring could not be made to
// remove it (it refused, gave no answer, or is asked nothing more this run) is marked removed in the
// file: no later read gives it back, and every read asks the keyring again to remove what is marked.
class KeyringSecretStore : public SecretStore {
public:
    // The keyring, or none when nothing answers on the session bus.
    using Opener = std::function<std::shared_ptr<SecretStore>()>;

    // answerWait bounds every wait for the keyring, whoever asks; a caller may give up on it sooner.
    KeyringSecretStore(Opener openKeyring, QString fallbackPath, std::chrono::milliseconds answerWait = keyringWait);

    Result<std::optional<QString>> read(const QString& recordId) override;
    Status store(const QString& recordId, const QString& secret) override;
    Status remove(const QString& recordId) override;
    void giveUpOnKeyring() override;
    std::optional<QString> fileHolding(const QString& recordId) const override;
    bool removalPending(const QString& recordId) const override;

private:
    struct Keyring;

    template <typename Outcome>
    std::optional<Outcome> ask(std::function<Outcome(SecretStore&)> call);
    void announce(const QString& reason) const;
    Result<QStringList> removeMarked();

    QString m_filePath;
    std::chrono::milliseconds m_answerWait;
    SecretFileStore m_file;
    // One call at a time: two calls waiting on the keyring at once would each bring up its prompt.
    std::mutex m_io;
    // Shared with the thread asking the keyring, which may outlive this store when no answer comes.
    std::shared_ptr<Keyring> m_keyring;
};
