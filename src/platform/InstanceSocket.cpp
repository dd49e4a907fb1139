#include "platform/InstanceSocket.h"

#include "model/Console.h"
#include "platform/PrivateFolder.h"

#include <QDir>

#include <unistd.h>

namespace InstanceSocket {

Result<QString> fallbackRuntimeFolder()
{
    return PrivateFolder::ensure(QDir::tempPath() + QStringLiteral("/scrivora-") + QString::number(::geteuid()));
}

Result<QString> defaultName()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        const Result<QString> checked = PrivateFolder::check(runtime);
        if (checked)
            return runtime + QStringLiteral("/scrivora.socket");
        printLine(QStringLiteral("XDG_RUNTIME_DIR is passed over: ") + checked.error().description);
    }
    const Result<QString> folder = fallbackRuntimeFolder();
    if (!folder)
        return folder.error();
    return folder.value() + QStringLiteral("/scrivora.socket");
}

} // namespace InstanceSocket
