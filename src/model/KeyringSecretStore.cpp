#include "model/KeyringSecretStore.h"

#include "model/Console.h"

#include <condition_variable>
#include <thread>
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

AppError refusalOf(const QString& reason)
{
    return AppError{"SecretStore", 0, reason, {}};
}

} // namespace

// The keyring, and what a caller shares with the thread that asks it. Only one thread asks at a time:
// the next starts once the last has answered, and none once the keyring is retired.
struct KeyringSecretStore::Keyring {
    explicit Keyring(Opener opener) : open(std::move(opener)) {}

    // Opens and probes the keyring on first use; why it cannot keep secrets, when it cannot. A probe
    // the keyring gave no answer to is no verdict: the next call probes again.
    Status prepare()
    {
        if (probed)
            return refusal;
        if (!std::exchange(opened, true))
            store = open();
        if (!store) {
            refusal = refusalOf("no Secret Service answers on the session bus");
        } else if (const Status failed = probe(*store)) {
            if (failed->domain == noAnswerDomain)
                return failed;
            refusal = refusalOf("the keyring cannot keep secrets (" + failed->description + ")");
        }
        probed = true;
        return refusal;
    }

    bool isRetired()
    {
        std::lock_guard lock(mutex);
        return retired;
    }

    // Asks the keyring nothing more this run and lets a caller waiting for it go; false when it was
    // retired already. Unanswered: it gave no answer, so what it holds is unknown.
    bool retire(bool unanswered)
    {
        std::lock_guard lock(mutex);
        if (std::exchange(retired, true))
            return false;
        silent = unanswered;
        answered.notify_all();
        return true;
    }

    bool isSilent()
    {
        std::lock_guard lock(mutex);
        return silent;
    }

    Opener open;
    bool opened = false;
    bool probed = false;
    Status refusal;
    std::shared_ptr<SecretStore> store;
    std::mutex mutex;
    std::condition_variable answered;
    bool retired = false; // under mutex
    bool silent = false;  // under mutex
};

KeyringSecretStore::KeyringSecretStore(Opener openKeyring, QString fallbackPath, std::chrono::milliseconds answerWait)
    : m_filePath(std::move(fallbackPath)),
      m_answerWait(answerWait),
      m_file(m_filePath),
      m_keyring(std::make_shared<Keyring>(std::move(openKeyring)))
{
}

// A key the file holds is newer than any the keyring has, so it wins and moves into the keyring.
Result<std::optional<QString>> KeyringSecretStore::read(const QString& recordId)
{
    std::lock_guard io(m_io);
    const Result<QStringList> marked = removeMarked();
    if (!marked)
        return marked.error();
    if (marked.value().contains(recordId))
        return std::optional<QString>();
    Result<std::optional<QString>> inFile = m_file.read(recordId);
    if (!inFile)
        return inFile;
    if (const std::optional<QString> secret = inFile.value()) {
        if (ask<Status>([recordId, secret](SecretStore& keyring) { return keyring.store(recordId, *secret); }))
            if (const Status failed = m_file.remove(recordId))
                printLine("A key moved into the keyring stays in the file as well: " + failed->description);
        return inFile;
    }
    if (auto fromKeyring = ask<Result<std::optional<QString>>>(
            [recordId](SecretStore& keyring) { return keyring.read(recordId); }))
        return *fromKeyring;
    if (m_keyring->isSilent())
        return refusalOf("the keyring did not answer");
    return inFile;
}

Status KeyringSecretStore::store(const QString& recordId, const QString& secret)
{
    std::lock_guard io(m_io);
    if (ask<Status>([recordId, secret](SecretStore& keyring) { return keyring.store(recordId, secret); }))
        return m_file.remove(recordId);
    return m_file.store(recordId, secret);
}

Status KeyringSecretStore::remove(const QString& recordId)
{
    std::lock_guard io(m_io);
    if (ask<Status>([recordId](SecretStore& keyring) { return keyring.remove(recordId); }))
        return m_file.remove(recordId);
    return m_file.markRemoved(recordId);
}

// Asks the keyring to remove what the file marks removed, and drops the marks of what it removed; the
// records still marked.
Result<QStringList> KeyringSecretStore::removeMarked()
{
    Result<QStringList> marked = m_file.markedRemoved();
    if (!marked)
        return marked;
    QStringList left;
    for (const QString& recordId : marked.value()) {
        const bool removed =
            ask<Status>([recordId](SecretStore& keyring) { return keyring.remove(recordId); }).has_value();
        if (removed && !m_file.remove(recordId))
            continue;
        left.append(recordId);
    }
    return left;
}

bool KeyringSecretStore::removalPending(const QString& recordId) const
{
    const Result<QStringList> marked = m_file.markedRemoved();
    return marked && marked.value().contains(recordId);
}

void KeyringSecretStore::giveUpOnKeyring()
{
    if (m_keyring->retire(true))
        announce("the keyring did not answer");
}

std::optional<QString> KeyringSecretStore::fileHolding(const QString& recordId) const
{
    return m_file.fileHolding(recordId);
}

// Asks the keyring on a thread of its own, so the caller can stop waiting for an answer that may never
// come. Nothing when the keyring is retired, refuses (which retires it), or is given up on meanwhile or
// at the end of the store's wait.
template <typename Outcome>
std::optional<Outcome> KeyringSecretStore::ask(std::function<Outcome(SecretStore&)> call)
{
    struct Reply {
        std::optional<Outcome> outcome;
        QString refusal;
        bool done = false;
    };
    const std::shared_ptr<Keyring> keyring = m_keyring;
    const auto reply = std::make_shared<Reply>();
    {
        std::lock_guard lock(keyring->mutex);
        if (keyring->retired)
            return std::nullopt;
    }
    std::thread([keyring, reply, call = std::move(call)] {
        std::optional<Outcome> outcome;
        QString refusal;
        // A call the bus stopped waiting for is no answer: the keyring is asked again until it answers
        // or the caller's own wait gives up on it.
        bool answered = false;
        while (!answered && !keyring->isRetired()) {
            Status failed = keyring->prepare();
            if (!failed) {
                outcome = call(*keyring->store);
                failed = failureOf(*outcome);
                if (failed && failed->domain != noAnswerDomain)
                    failed->description = "the keyring refused a secret (" + failed->description + ")";
            }
            answered = !failed || failed->domain != noAnswerDomain;
            refusal = answered && failed ? failed->description : QString();
        }
        if (!answered)
            outcome.reset();
        std::lock_guard lock(keyring->mutex);
        reply->outcome = std::move(outcome);
        reply->refusal = refusal;
        reply->done = true;
        keyring->answered.notify_all();
    }).detach();
    std::unique_lock lock(keyring->mutex);
    const bool ended = keyring->answered.wait_for(lock, m_answerWait, [&] { return reply->done || keyring->retired; });
    const bool done = reply->done;
    lock.unlock();
    if (!ended)
        giveUpOnKeyring();
    if (!done)
        return std::nullopt;
    if (!reply->refusal.isEmpty()) {
        if (keyring->retire(false))
            announce(reply->refusal);
        return std::nullopt;
    }
    return reply->outcome;
}

void KeyringSecretStore::announce(const QString& reason) const
{
    printLine("Warning: " + reason + "; API keys are kept in " + m_filePath + ", readable only by you");
}
