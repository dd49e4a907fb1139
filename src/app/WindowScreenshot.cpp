#include "app/WindowScreenshot.h"

#include <QCoreApplication>
#include <QImage>
#include <QQuickWindow>

#include <cstdio>

WindowScreenshot::WindowScreenshot(QQuickWindow& window, const QString& path, QObject* parent)
    : QObject(parent), m_window(window), m_path(path)
{
    connect(&m_window, &QQuickWindow::frameSwapped, this, &WindowScreenshot::capture, Qt::QueuedConnection);
}

void WindowScreenshot::capture()
{
    if (m_done)
        return;
    m_done = true;
    const QImage image = m_window.grabWindow();
    const bool saved = !image.isNull() && image.save(m_path);
    if (!saved)
        std::fprintf(stderr, "Could not save a screenshot to %s\n", qPrintable(m_path));
    QCoreApplication::exit(saved ? 0 : 1);
}
