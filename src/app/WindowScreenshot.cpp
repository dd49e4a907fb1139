/*
 * Waits for the settle delay, asks the window for a fresh frame, saves what it shows and ends the
 * application with the outcome as exit code.
 */
#include "app/WindowScreenshot.h"

#include <QCoreApplication>
#include <QImage>
#include <QPointer>
#include <QQuickWindow>

#include <cstdio>

WindowScreenshot::WindowScreenshot(QQuickWindow& window, const QString& path, Scheduler& scheduler, QObject* parent)
    : QObject(parent), m_window(window), m_path(path)
{
    // The guarded pointer turns the scheduled call into nothing if this object is gone by then.
    scheduler.schedule(settleDelay, [self = QPointer<WindowScreenshot>(this)] {
        if (!self)
            return;
        // Queued, so the grab runs in this object's thread after the swap, not inside the signal.
        connect(&self->m_window, &QQuickWindow::frameSwapped, self, &WindowScreenshot::capture, Qt::QueuedConnection);
        // A window at rest may draw no further frame by itself.
        self->m_window.update();
    });
}

void WindowScreenshot::capture()
{
    // Later frames call this again.
    if (m_done)
        return;
    m_done = true;
    const QImage image = m_window.grabWindow();
    const bool saved = !image.isNull() && image.save(m_path);
    if (!saved)
        std::fprintf(stderr, "Could not save a screenshot to %s\n", qPrintable(m_path));
    QCoreApplication::exit(saved ? 0 : 1);
}
