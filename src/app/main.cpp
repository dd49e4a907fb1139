#include "app/QuillmarkApp.h"
#include "app/SingleInstance.h"
#include "pipeline/StoredJobs.h"
#include "app/StoreFailureDialog.h"
#include "app/WindowScreenshot.h"
#include "model/Console.h"
#include "model/FileUtils.h"
#include "model/PartFile.h"
#include "model/Scheduler.h"
#include "model/SharedModelContainer.h"
#include "model/SystemSettingVM.h"
#include "pipeline/AudioConversionService.h"
#include "pipeline/DownloadFolder.h"
#include "ui/shell/QmlSetup.h"
#include "ui/shell/AppTheme.h"
#include "ui/settings/AboutLinks.h"
#include "ui/settings/InstructionSetVM.h"

#include "marlowave/StreamingAudioSourceFactory.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QMessageBox>
#include <QQuickWindow>
#include <QSystemTrayIcon>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

struct CommandLine {
    QString screenshot;
    LaunchRequest request;
};

// The launch options, as --help lists them.
struct LaunchOptions {
    LaunchOptions()
    {
        parser.setApplicationDescription(QStringLiteral("Turns the speech in audio and video into timestamped transcripts."));
        parser.addHelpOption();
        parser.addOptions({version, newRecording, recordApplication, dictate, screenshot});
        parser.addPositionalArgument(QStringLiteral("files"),
            QStringLiteral("Audio or video files to transcribe, handed to the running window when there is one."),
            QStringLiteral("[files...]"));
    }

    QCommandLineParser parser;
    // The version as the About page shows it, with the build number.
    const QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")}, QStringLiteral("Displays version information.")};
    const QCommandLineOption newRecording{QStringLiteral("new-recording"), QStringLiteral("Open the sheet that records the microphone.")};
    const QCommandLineOption recordApplication{QStringLiteral("record-application"),
        QStringLiteral("Open the sheet that records one application's audio.")};
    const QCommandLineOption dictate{QStringLiteral("dictate"),
        QStringLiteral("Start, stop or toggle dictation into the focused application, in the running program or in a "
                       "new one that waits in the tray."),
        QStringLiteral("start|stop|toggle")};
    const QCommandLineOption screenshot{QStringLiteral("screenshot"),
        QStringLiteral("Save a picture of the main window to <file> once it is shown, then quit."), QStringLiteral("file")};
};

// --help, --version and a usage error answer under a core application, which needs no display, and end the
// program. The window's application is never preceded by another one, which would leave the accessibility
// bus without it.
void answerWithoutWindow(int& argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    LaunchOptions probe;
    const bool parsed = probe.parser.parse(arguments);
    const bool help = probe.parser.isSet(QStringLiteral("help")) || probe.parser.isSet(QStringLiteral("help-all"));
    const bool dictateKnown = !probe.parser.isSet(probe.dictate) || LaunchRequest::isDictationCommand(probe.parser.value(probe.dictate));
    if (parsed && !dictateKnown && !help) {
        std::fprintf(stderr, "%s: --dictate takes start, stop or toggle, not \"%s\"\n", argv[0],
                     qPrintable(probe.parser.value(probe.dictate)));
        std::exit(1);
    }
    if (parsed && !help && !probe.parser.isSet(probe.version))
        return;
    const QCoreApplication app(argc, argv);
    LaunchOptions options;
    options.parser.process(app);
    printLine(QCoreApplication::applicationName() + QLatin1Char(' ')
              + AboutLinks::versionLine(QCoreApplication::applicationVersion(), QStringLiteral(SCRIVORA_BUILD)));
    std::exit(0);
}

CommandLine parseCommandLine(const QApplication& app)
{
    LaunchOptions options;
    options.parser.process(app);
    CommandLine line{options.parser.value(options.screenshot),
                     {LaunchRequest::filesFromArguments(options.parser.positionalArguments()), {}}};
    if (options.parser.isSet(options.newRecording))
        line.request.sheet = QStringLiteral("recording");
    if (options.parser.isSet(options.recordApplication))
        line.request.sheet = QStringLiteral("appRecording");
    line.request.dictate = options.parser.value(options.dictate);
    return line;
}

void removeLeftovers()
{
    if (const int removed = marlowave::StreamingAudioSourceFactory::removeLeftovers())
        printLine(QStringLiteral("Removed %1 sample file(s) of interrupted diarisations").arg(removed));
    const Result<QString> audio = FileUtils::appSupportSubdirectory(QStringLiteral("audio"));
    if (!audio)
        return;
    if (const int removed = PartFile::removeLeftovers(audio.value()))
        printLine(QStringLiteral("Removed %1 unfinished conversion file(s)").arg(removed));
}

// Web downloads a killed instance or run left half made; never one a running process still writes.
void removeUnfinishedDownloads(const SystemSettingVM& settings)
{
    const std::optional<QUrl> saveFolder = settings.audioSavePath();
    if (!saveFolder || !saveFolder->isLocalFile())
        return;
    if (const int removed = DownloadFolder::sweep(saveFolder->toLocalFile()))
        printLine(QStringLiteral("Removed %1 unfinished download(s)").arg(removed));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication::setApplicationName(QStringLiteral("Scrivora"));
    QCoreApplication::setOrganizationName(QStringLiteral("Quillmark"));
    QCoreApplication::setApplicationVersion(QStringLiteral(SCRIVORA_VERSION));
    answerWithoutWindow(argc, argv);
    QApplication app(argc, argv);
    QApplication::setDesktopFileName(QStringLiteral(SCRIVORA_APP_ID));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/qml/icons/scrivora.svg")));
    const CommandLine commandLine = parseCommandLine(app);
    const QString& screenshot = commandLine.screenshot;

    // A second launch hands its request to the running instance and ends. A screenshot run stands alone, and
    // so does a launch whose socket folder another user could reach.
    const Result<QString> socketName = SingleInstance::defaultName();
    if (!socketName)
        printLine(socketName.error().description + QStringLiteral("; a later launch will open a window of its own"));
    SingleInstance instance(socketName ? socketName.value() : QString());
    if (screenshot.isEmpty() && socketName && !instance.claim(commandLine.request))
        return 0;
    // Files that a killed instance or run left behind; only the one instance may remove its conversions.
    if (screenshot.isEmpty())
        removeLeftovers();

    // Without a tray there is no other way back to the program, so closing its window ends it.
    const bool trayAvailable = QSystemTrayIcon::isSystemTrayAvailable();
    QApplication::setQuitOnLastWindowClosed(!trayAvailable);

    // A store that cannot be opened ends the program; the user reads why in a dialog first.
    setStoreFailurePresenter(&StoreFailureDialog::show);

    // Starting ffmpeg to see whether it works takes a while; it happens while the window loads, not in
    // the first job.
    AudioConversionService::checkFFmpegSupportInBackground();

    // Every engine computes with ggml's CPU backend; without one for this processor the user reads what
    // is missing before the program ends.
    const mlrt::Result<mlrt::CpuBackend>& cpu = mlrt::CpuBackend::load();
    if (!cpu) {
        printLine(InstructionSetVM::logLine(cpu));
        if (StoreFailureDialog::canShow(QGuiApplication::platformName())) {
            QMessageBox box(QMessageBox::Critical, QStringLiteral("Scrivora"),
                            QStringLiteral("Scrivora cannot start: no ggml CPU backend runs here."), QMessageBox::Ok);
            box.setInformativeText(QString::fromStdString(cpu.error().message));
            box.exec();
        }
        return 1;
    }
    QmlSetup::prepare();
    // A picture for scripts/screenshot --dark shows what a desktop that prefers dark gets with "System".
    if (!screenshot.isEmpty() && qgetenv("SCRIVORA_SHOT_SCHEME") == QByteArrayLiteral("dark"))
        AppTheme::instance().setDesktopPrefersDark(true);
    // And --text-scale F, text as a desktop that scales it by F draws it.
    bool textScaleGiven = false;
    const double textScale = qEnvironmentVariable("SCRIVORA_SHOT_TEXT_SCALE").toDouble(&textScaleGiven);
    if (!screenshot.isEmpty() && textScaleGiven)
        AppTheme::instance().setTextScale(textScale);
    QuillmarkApp quillmark(Scheduler::system(), trayAvailable, QStringLiteral(SCRIVORA_BUILD));
    if (screenshot.isEmpty())
        removeUnfinishedDownloads(quillmark.systemSettingVM());
    QObject::connect(&instance, &SingleInstance::launched, &quillmark, [&quillmark](const LaunchRequest& request) {
        if (!request.dictate.isEmpty()) {
            printLine(QStringLiteral("Another launch asked to %1 dictation").arg(request.dictate));
            quillmark.dictate(request.dictate);
            return;
        }
        printLine(QStringLiteral("Another launch asked for the main window"));
        quillmark.open(request);
    });
    QObject::connect(&instance, &SingleInstance::jobStored, &quillmark, [&quillmark](const QString& jobId) {
        StoredJobs::list(quillmark.transcribeJobListVM(), jobId);
    });
    // Dictation asked of a program not yet running starts it in the tray, so no window takes the focus from
    // the application dictated into.
    const bool inTray = !commandLine.request.dictate.isEmpty() && trayAvailable && screenshot.isEmpty();
    if (inTray) {
        quillmark.setUpTray();
        Scheduler::system().schedule(std::chrono::milliseconds(0),
                                     [&quillmark, &commandLine] { quillmark.dictate(commandLine.request.dictate); });
        return app.exec();
    }
    QQuickWindow* window = quillmark.showMainWindow();
    if (!window)
        return 1;
    // The log captures the program's output from the main window on.
    printLine(InstructionSetVM::logLine(cpu));

    std::unique_ptr<WindowScreenshot> grabber;
    if (!screenshot.isEmpty())
        grabber = std::make_unique<WindowScreenshot>(*window, screenshot, Scheduler::system());
    Scheduler::system().schedule(std::chrono::milliseconds(0), [&quillmark, &commandLine] {
        quillmark.appDelegate().applicationDidFinishLaunching();
        quillmark.open(commandLine.request);
    });
    return app.exec();
}
