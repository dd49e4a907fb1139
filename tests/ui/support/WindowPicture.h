#pragma once

#include <QCoreApplication>
#include <QImage>
#include <QQuickWindow>
#include <QString>
#include <QTimer>

#include <cstdio>

// For the picture tools: once the window has had half a second to settle, saves what it shows to path
// and ends the event loop, with 1 when the picture could not be saved.
inline void savePictureSoon(QQuickWindow& window, const QString& path)
{
    QTimer::singleShot(500, &window, [&window, path] {
        const QImage image = window.grabWindow();
        const bool saved = !image.isNull() && image.save(path);
        if (!saved)
            std::fprintf(stderr, "Could not save a picture to %s\n", qPrintable(path));
        QCoreApplication::exit(saved ? 0 : 1);
    });
}
