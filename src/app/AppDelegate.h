#pragma once

#include "app/LogCapture.h"
#include "app/StatusBarController.h"
#include "ui/shell/LogStoreVM.h"

#include <QObject>
#include <QPointer>

#include <memory>

// Process-level hooks of the application. Handing it the log store the first time starts the
// capture of standard output and error into that store; the capture is set up once per process.
class AppDelegate : public QObject {
    Q_OBJECT

public:
    explicit AppDelegate(QObject* parent = nullptr);
    ~AppDelegate() override;

    void applicationDidFinishLaunching();

    LogStoreVM* logStoreVM() const { return m_logStoreVM; }
    void setLogStoreVM(LogStoreVM* logStore);
    bool hasSetupLogs() const { return m_hasSetupLogs; }

    // Kept for the life of the process; the delegate uses it for nothing else.
    StatusBarController* statusBarController() const { return m_statusBarController; }
    void setStatusBarController(StatusBarController* controller) { m_statusBarController = controller; }

private:
    void setupLogRedirection();

    QPointer<LogStoreVM> m_logStoreVM;
    QPointer<StatusBarController> m_statusBarController;
    bool m_hasSetupLogs = false;
    std::unique_ptr<LogCapture> m_capture;
};
