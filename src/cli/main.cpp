#include "cli/CliHelp.h"
#include "cli/CliOutput.h"
#include "cli/EngineLog.h"
#include "cli/ModelsCommand.h"
#include "cli/TranscribeCommand.h"
#include "model/FileUtils.h"
#include "platform/InstanceSocket.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The job code prints its diagnostics on standard output, as the app's log takes them; here they go to
// "cli.log" in the app's log folder, so standard output carries only what the command itself prints.
std::FILE* commandOutput()
{
    const int own = ::dup(STDOUT_FILENO);
    std::FILE* out = own >= 0 ? ::fdopen(own, "w") : nullptr;
    if (!out)
        return stdout;
    const Result<QString> folder = FileUtils::appSupportSubdirectory(QStringLiteral("log"));
    const QByteArray log = folder ? QFile::encodeName(QDir(folder.value()).filePath(QStringLiteral("cli.log")))
                                  : QByteArrayLiteral("/dev/null");
    int diagnostics = ::open(log.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (diagnostics < 0)
        diagnostics = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (diagnostics >= 0) {
        ::dup2(diagnostics, STDOUT_FILENO);
        ::close(diagnostics);
    }
    return out;
}

// Qt warns on standard error when the session names no runtime folder. The base-directory rules ask a
// program then to use a private stand-in: the one the app's socket lives in, so both still meet there.
void ensureRuntimeFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty())
        return;
    if (const Result<QString> folder = InstanceSocket::fallbackRuntimeFolder())
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder.value()));
}

} // namespace

int main(int argc, char** argv)
{
    // Help needs no application.
    const QString first = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (first.isEmpty() || first == QLatin1String("--help") || first == QLatin1String("-h")) {
        CliOutput::text(first.isEmpty() ? stderr : stdout, CliHelp::main());
        return first.isEmpty() ? 2 : 0;
    }
    // Never a window: PDF export draws on Qt's offscreen platform, so no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ensureRuntimeFolder();
    QGuiApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("scrivora-cli"));
    QStringList arguments = QCoreApplication::arguments().mid(1);
    const QString command = arguments.value(0);
    arguments.removeFirst();
    if (command != QLatin1String("transcribe") && command != QLatin1String("models"))
        return CliOutput::usageError({}, "unknown command \"" + command + "\"");
    std::FILE* out = commandOutput();
    EngineLog::route(false);
    return command == QLatin1String("transcribe") ? TranscribeCommand::run(arguments, out)
                                                  : ModelsCommand::run(arguments, out);
}
