#include "platform/InstanceSocket.h"

#include "platform/PrivateFolder.h"

#include <QDir>
#include <QFileInfo>

#include <unistd.h>

namespace InstanceSocket {

Result<QString> fallbackRuntimeFolder()
{
    return PrivateFolder::ensure(QDir::tempPath() + QStringLiteral("/scrivora-") + QString::number(::geteuid()));
}

Result<QString> defaultName()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return runtime + QStringLiteral("/scrivora.socket");
    const Result<QString> folder = fallbackRuntimeFolder();
    if (!folder)
        return folder.error();
    return folder.value() + QStringLiteral("/scrivora.socket");
}

} // namespace InstanceSocket
