#pragma once

#include <QObject>
#include <QString>

class QQuickWindow;

// Saves a picture of the window once it has drawn its first frame, then ends the application
// (exit code 0 when the file was written).
class WindowScreenshot : public QObject {
    Q_OBJECT

public:
    WindowScreenshot(QQuickWindow& window, const QString& path, QObject* parent = nullptr);

private:
    void capture();

    QQuickWindow& m_window;
    QString m_path;
    bool m_done = false;
};
