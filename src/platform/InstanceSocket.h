#pragma once

#include "model/Result.h"

#include <QByteArray>
#include <QString>

// The local socket the running app listens on, one per user, and what our other programs tell it there.
namespace InstanceSocket {

// In the session's runtime folder when there is one that is private to this user (owned, mode 0700, not a
// link), else in fallbackRuntimeFolder(): another user could listen first in a shared one.
Result<QString> defaultName();
// The user's private folder "scrivora-UID" in the temporary folder, standing in for a session that names
// no runtime folder. An error when that folder is not private.
Result<QString> fallbackRuntimeFolder();

// One line of a request: a job that another program stored in the app's store.
inline const QByteArray storedPrefix = QByteArrayLiteral("stored ");

} // namespace InstanceSocket
