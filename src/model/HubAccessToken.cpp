#include "model/HubAccessToken.h"

#include "model/Console.h"
#include "model/SecretStore.h"

#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>

#include <mutex>

namespace {

// `io` serialises the secret store's slow work (opening, probing, reading, writing) and is never taken on
// the GUI thread; `mutex` guards the fields and is held only briefly.
struct State {
    std::mutex io;
    HubAccessToken::StoreFactory factory = [] { return SecretStore::create(); };   // under io
    std::shared_ptr<SecretStore> store;                                             // under io
    std::mutex mutex;
    std::shared_ptr<SecretStore> opened;  // the store once open, for questions that must not wait on io
    std::optional<QString> token;     // set once read or typed
    std::optional<QString> failure;   // why reading failed
    std::optional<QString> pending;   // the latest token still to be written
    bool writing = false;
    bool keyringGivenUp = false;      // told to the store once it is open
};

State& state()
{
    static State shared;
    return shared;
}

std::optional<QString> knownToken(State& s)
{
    std::lock_guard lock(s.mutex);
    return s.token;
}

// Called with `io` held.
Result<std::shared_ptr<SecretStore>> openStore(State& s)
{
    if (s.store)
        return s.store;
    Result<std::shared_ptr<SecretStore>> made = s.factory();
    if (!made)
        return made;
    s.store = made.value();
    std::lock_guard lock(s.mutex);
    s.opened = s.store;
    if (s.keyringGivenUp)
        s.opened->giveUpOnKeyring();
    return made;
}

// A token read or typed is answered at once: a write waiting for the keyring holds `io`, and the GUI
// thread asks for the token once it is known.
void readOnce(State& s)
{
    if (knownToken(s))
        return;
    std::lock_guard io(s.io);
    if (knownToken(s))
        return;
    Result<std::shared_ptr<SecretStore>> store = openStore(s);
    Result<std::optional<QString>> read = store ? store.value()->read(HubAccessToken::secretName)
                                                : Result<std::optional<QString>>(store.error());
    std::lock_guard lock(s.mutex);
    if (s.token)
        return;
    if (!read) {
        s.failure = "The model hub token could not be read from the secret store: " + read.error().description;
        printLine(*s.failure);
    }
    s.token = read ? read.value().value_or(QString()) : QString();
}

// Writes the latest typed token until none is left; one writer at a time keeps the last one typed.
void writePending(const QPointer<QObject>& context, const std::function<void(Status)>& done)
{
    State& s = state();
    for (bool last = false; !last;) {
        QString token;
        {
            std::lock_guard lock(s.mutex);
            token = *std::exchange(s.pending, std::nullopt);
        }
        Status failed;
        {
            std::lock_guard io(s.io);
            Result<std::shared_ptr<SecretStore>> store = openStore(s);
            failed = !store ? Status(store.error())
                            : token.isEmpty() ? store.value()->remove(HubAccessToken::secretName)
                                              : store.value()->store(HubAccessToken::secretName, token);
        }
        if (failed)
            printLine("Failed to save the model hub token: " + failed->description);
        {
            std::lock_guard lock(s.mutex);
            last = !s.pending;
            s.writing = !last;
        }
        if (context)
            QMetaObject::invokeMethod(context.data(), [done, failed] { done(failed); }, Qt::QueuedConnection);
    }
}

} // namespace

std::optional<QString> HubAccessToken::environmentVariable()
{
    for (const char* name : {"HF_TOKEN", "HUGGINGFACEHUB_API_TOKEN", "HUGGING_FACE_HUB_TOKEN"})
        if (qEnvironmentVariableIsSet(name))
            return QString::fromLatin1(name);
    return std::nullopt;
}

QString HubAccessToken::userToken()
{
    State& s = state();
    readOnce(s);
    return knownToken(s).value_or(QString());
}

Result<QString> HubAccessToken::tokenForDownload()
{
    const QString token = userToken();
    if (const std::optional<QString> failure = readFailure())
        return AppError{"HubAccessToken", 0, *failure, {}};
    return token;
}

void HubAccessToken::whenRead(QObject* context, std::function<void()> then)
{
    if (knownToken(state())) {
        then();
        return;
    }
    const QPointer<QObject> target(context);
    QThreadPool::globalInstance()->start([target, then = std::move(then)] {
        userToken();
        if (target)
            QMetaObject::invokeMethod(target.data(), then, Qt::QueuedConnection);
    });
}

std::optional<QString> HubAccessToken::readFailure()
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.failure;
}

std::optional<QString> HubAccessToken::fileHolding()
{
    State& s = state();
    std::shared_ptr<SecretStore> opened;
    {
        std::lock_guard lock(s.mutex);
        opened = s.opened;
    }
    return opened ? opened->fileHolding(secretName) : std::nullopt;
}

bool HubAccessToken::removalPending()
{
    State& s = state();
    std::shared_ptr<SecretStore> opened;
    {
        std::lock_guard lock(s.mutex);
        opened = s.opened;
    }
    return opened && opened->removalPending(secretName);
}

bool HubAccessToken::isWriting()
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.writing;
}

void HubAccessToken::giveUpOnKeyring()
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.keyringGivenUp = true;
    if (s.opened)
        s.opened->giveUpOnKeyring();
}

void HubAccessToken::store(const QString& token, QObject* context, std::function<void(Status)> done)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.token = token;
    s.failure.reset();
    s.pending = token;
    if (std::exchange(s.writing, true))
        return;
    const QPointer<QObject> target(context);
    QThreadPool::globalInstance()->start([target, done = std::move(done)] { writePending(target, done); });
}

void HubAccessToken::setStoreFactory(StoreFactory factory)
{
    State& s = state();
    std::lock_guard io(s.io);
    std::lock_guard lock(s.mutex);
    s.factory = std::move(factory);
    s.store.reset();
    s.opened.reset();
    s.token.reset();
    s.failure.reset();
    s.keyringGivenUp = false;
}
