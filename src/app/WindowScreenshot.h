#pragma once

#include "model/Scheduler.h"

#include <QObject>
#include <QString>

#include <chrono>

class QQuickWindow;

// Saves a picture of the window once it has settled, then ends the application (exit code 0 when the file
// was written). Settling covers what the window shows shortly after it appears, such as the first-run
// sheet one second in.
class WindowScreenshot : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds settleDelay{1500};

    WindowScreenshot(QQuickWindow& window, const QString& path, Scheduler& scheduler, QObject* parent = nullptr);

private:
    void capture();

    QQuickWindow& m_window;
    QString m_path;
    bool m_done = false;
};
