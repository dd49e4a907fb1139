#include "ShotFrame.h"

#include <QCoreApplication>
#include <QImage>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace ShotFrame {

void useHome(const QTemporaryDir& home)
{
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
}

void saveAfter(QQuickWindow& window, const QString& path, std::chrono::milliseconds delay)
{
    QTimer::singleShot(delay, &window, [&window, path] {
        const QImage image = window.grabWindow();
        const bool saved = !image.isNull() && image.save(path);
        if (!saved)
            std::fprintf(stderr, "Could not save a picture to %s\n", qPrintable(path));
        QCoreApplication::exit(saved ? 0 : 1);
    });
}

} // namespace ShotFrame
