#include "app/AppDelegate.h"

#include "ui/shell/LogStoreVM.h"

#include <cstdio>

AppDelegate::AppDelegate(QObject* parent) : QObject(parent) {}

AppDelegate::~AppDelegate()
{
    // Everything printed until now still reaches the log before the store goes away.
    if (m_capture)
        m_capture->stop();
}

void AppDelegate::applicationDidFinishLaunching()
{
    std::printf("AppDelegate: Application did finish launching.\n");
}

void AppDelegate::setLogStoreVM(LogStoreVM* logStore)
{
    m_logStoreVM = logStore;
    if (!m_hasSetupLogs)
        setupLogRedirection();
}

// Without a store nothing is set up, so a store handed over later still gets the capture.
void AppDelegate::setupLogRedirection()
{
    if (!m_logStoreVM) {
        std::printf("Warning: LogStoreVM not set in AppDelegate\n");
        return;
    }
    m_hasSetupLogs = true;
    std::printf("Setting up log redirection (one-time)\n");
    auto capture = LogCapture::start(this, [this](const QString& text) {
        if (m_logStoreVM)
            m_logStoreVM->appendLog(text);
    });
    if (!capture.ok()) {
        std::printf("Log redirection failed: %s\n", qPrintable(capture.error().description));
        return;
    }
    m_capture = std::move(capture).value();
}
