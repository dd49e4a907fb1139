#pragma once

#include "model/Result.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class SecretStore;

// The user's model-hub access token. It lives in the secret store under its own name, never in the store
// file or the log, and is read from there once, when a download or the Speakers page first needs it, off
// the GUI thread. A token in HF_TOKEN (or HUGGINGFACEHUB_API_TOKEN, HUGGING_FACE_HUB_TOKEN) overrides it.
class HubAccessToken {
public:
    static inline const QString secretName = QStringLiteral("model-hub-access-token");
    using StoreFactory = std::function<Result<std::shared_ptr<SecretStore>>()>;

    // The name of the variable that overrides the user's token, when one is set.
    static std::optional<QString> environmentVariable();
    // The user's token, empty for none; until it is read or typed a call reads the secret store and
    // blocks meanwhile, so it belongs off the GUI thread; after that it answers at once.
    static QString userToken();
    // The user's token for a download, blocking like userToken(): an error says why it could not be read
    // (the keyring did not answer, say), since a download without it fails later for no reason shown.
    static Result<QString> tokenForDownload();
    // Calls `then` on context's thread once the user's token has been read: at once when it has been.
    static void whenRead(QObject* context, std::function<void()> then);
    // Why the secret store could not be read, when it could not and no token was typed since.
    static std::optional<QString> readFailure();
    // The file that holds the token in place of the keyring, when one does.
    static std::optional<QString> fileHolding();
    // Whether the token was removed while the keyring could not be made to remove it.
    static bool removalPending();
    // Takes a new token (empty removes it) at once; the secret store gets the latest one off the GUI
    // thread, and `done` hears of each write's outcome on context's thread.
    static void store(const QString& token, QObject* context, std::function<void(Status)> done);
    // Whether a token taken is still being written; false by the time the last write's `done` runs.
    static bool isWriting();
    // The read or write waiting for the keyring, and all of this run after it, goes to the file instead.
    static void giveUpOnKeyring();
    // Where the token is kept: SecretStore::create() unless replaced. Forgets what was read.
    static void setStoreFactory(StoreFactory factory);
};
