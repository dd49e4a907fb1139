#include "model/KeyringSecretStore.h"

#include "model/Console.h"

#include <utility>

namespace {

Status failureOf(const Status& status)
{
    return status;
}

Status failureOf(const Result<std::optional<QString>>& read)
{
    return read ? Status() : Status(read.error());
}

void announce(const QString& reason, const QString& path)
{
    printLine("Warning: " + reason + "; API keys are kept in " + path + ", readable only by you");
}

} // namespace

KeyringSecretStore::KeyringSecretStore(Opener openKeyring, QString fallbackPath)
    : m_openKeyring(std::move(openKeyring)), m_filePath(std::move(fallbackPath)), m_file(m_filePath)
{
}

Result<std::optional<QString>> KeyringSecretStore::read(const QString& recordId)
{
    return run<Result<std::optional<QString>>>([&](SecretStore& store) { return store.read(recordId); });
}

Status KeyringSecretStore::store(const QString& recordId, const QString& secret)
{
    return run<Status>([&](SecretStore& store) { return store.store(recordId, secret); });
}

Status KeyringSecretStore::remove(const QString& recordId)
{
    return run<Status>([&](SecretStore& store) { return store.remove(recordId); });
}

std::optional<QString> KeyringSecretStore::fallbackPath() const
{
    std::lock_guard lock(m_refusalMutex);
    return m_refused ? std::optional<QString>(m_filePath) : std::nullopt;
}

// A call the keyring refuses is made again on the file, so the secret is kept all the same.
template <typename Outcome>
Outcome KeyringSecretStore::run(const std::function<Outcome(SecretStore&)>& call)
{
    std::lock_guard io(m_io);
    SecretStore& store = chosen();
    if (&store == &m_file)
        return call(m_file);
    Outcome outcome = call(store);
    if (const Status failed = failureOf(outcome)) {
        fallBack("the keyring refused a secret (" + failed->description + ")");
        return call(m_file);
    }
    return outcome;
}

SecretStore& KeyringSecretStore::chosen()
{
    if (!std::exchange(m_opened, true)) {
        m_keyring = m_openKeyring();
        if (!m_keyring)
            fallBack("no Secret Service answers on the session bus");
        else if (const Status failed = probe(*m_keyring))
            fallBack("the keyring cannot keep secrets (" + failed->description + ")");
    }
    return m_keyring ? *m_keyring : static_cast<SecretStore&>(m_file);
}

void KeyringSecretStore::fallBack(const QString& reason)
{
    m_keyring.reset();
    announce(reason, m_filePath);
    std::lock_guard lock(m_refusalMutex);
    m_refused = true;
}
