#include "app/AppDelegate.h"
#include "app/WindowScreenshot.h"
#include "model/Scheduler.h"
#include "model/SharedModelContainer.h"
#include "ui/AppUpdaterVM.h"
#include "ui/GlobalContextVM.h"
#include "ui/LogStoreVM.h"
#include "ui/PopupTextVM.h"
#include "ui/QmlSetup.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickWindow>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;

namespace {

QString screenshotPath(const QApplication& app)
{
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption screenshot(QStringLiteral("screenshot"),
        QStringLiteral("Save a picture of the main window to <file> once it is shown, then quit."), QStringLiteral("file"));
    parser.addOption(screenshot);
    parser.process(app);
    return parser.value(screenshot);
}

// Runs each time the main window is shown; the capture is wired on the first time only.
void onMainWindowAppear(AppDelegate& delegate, LogStoreVM& logStore, AppUpdaterVM& updater)
{
    static bool didWireLogCapture = false;
    if (!didWireLogCapture) {
        didWireLogCapture = true;
        delegate.setLogStoreVM(&logStore);
    }
    Scheduler::system().schedule(1s, [&updater] { updater.checkInBackground(); });
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Scrivora"));
    QApplication::setOrganizationName(QStringLiteral("Quillmark"));
    QApplication::setApplicationVersion(QStringLiteral(SCRIVORA_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("scrivora"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/qml/icons/scrivora.svg")));
    const QString screenshot = screenshotPath(app);
    // The store opens (and migrates) before anything that reads records is made.
    sharedModelContainer();

    // The log store outlives the delegate, so output printed up to the end still reaches it.
    LogStoreVM logStore(QStringLiteral("app.log"), Scheduler::system());
    AppDelegate delegate;
    PopupTextVM popupText(Scheduler::system());
    GlobalContextVM globalContext;
    AppUpdaterVM updater(Scheduler::system(), QApplication::applicationVersion(), QStringLiteral(SCRIVORA_BUILD));

    QmlSetup::prepare();
    QQmlApplicationEngine engine;
    QQmlContext* context = engine.rootContext();
    context->setContextProperty(QStringLiteral("popupTextVM"), &popupText);
    context->setContextProperty(QStringLiteral("globalContextVM"), &globalContext);
    context->setContextProperty(QStringLiteral("updaterVM"), &updater);
    context->setContextProperty(QStringLiteral("logStoreVM"), &logStore);
    engine.load(QmlSetup::viewUrl(QStringLiteral("MainWindow")));
    auto* window = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    if (!window)
        return 1;

    QObject::connect(window, &QWindow::visibleChanged, &delegate, [&](bool visible) {
        if (visible)
            onMainWindowAppear(delegate, logStore, updater);
    });
    std::unique_ptr<WindowScreenshot> grabber;
    if (!screenshot.isEmpty())
        grabber = std::make_unique<WindowScreenshot>(*window, screenshot);
    window->show();
    Scheduler::system().schedule(0ms, [&delegate] { delegate.applicationDidFinishLaunching(); });
    return app.exec();
}
