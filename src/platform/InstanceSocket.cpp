/*
 * Chooses the path of the app's socket, accepting only a folder that PrivateFolder finds to be the
 * user's own.
 */
#include "platform/InstanceSocket.h"

#include "model/Console.h"
#include "platform/PrivateFolder.h"

#include <QDir>
#include <QFileInfo>

#include <unistd.h>

namespace InstanceSocket {

Result<QString> fallbackRuntimeFolder()
{
    // The effective user id matches the owner PrivateFolder checks for; user 1000 gets
    // "scrivora-1000".
    return PrivateFolder::ensure(QDir::tempPath() + QStringLiteral("/scrivora-") + QString::number(::geteuid()));
}

Result<QString> defaultName()
{
    // A runtime folder others can enter or that is not the user's would let another user listen first.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        const Result<QString> checked = PrivateFolder::check(runtime);
        if (checked)
            return runtime + QStringLiteral("/scrivora.socket");
        // A runtime folder that is merely missing is passed over silently. The link test is needed
        // because exists() follows links and is false for a dangling one.
        if (QFileInfo::exists(runtime) || QFileInfo(runtime).isSymLink())
            printLine(QStringLiteral("InstanceSocket: passing over the runtime folder: ") + checked.error().description);
    }
    const Result<QString> folder = fallbackRuntimeFolder();
    if (!folder)
        return folder.error();
    return folder.value() + QStringLiteral("/scrivora.socket");
}

} // namespace InstanceSocket
