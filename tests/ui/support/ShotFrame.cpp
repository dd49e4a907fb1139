/*
 * Gives picture programs a throwaway home, a store inside it and a delayed screenshot that ends
 * the program. The folder must outlive the store, and useHome() has to come before anything that
 * looks up the user's folders. saveAfter() only schedules its work, so the caller still has to run
 * the event loop.
 */
#include "ShotFrame.h"

#include "model/ModelContext.h"
#include "model/SecretFileStore.h"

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

std::unique_ptr<ModelContext> openStore(const QTemporaryDir& home)
{
    Result<std::unique_ptr<ModelContext>> opened =
        ModelContext::open(home.filePath("shot.store"), std::make_shared<SecretFileStore>(home.filePath("secrets.json")));
    if (!opened) {
        std::fprintf(stderr, "%s\n", qPrintable(opened.error().description));
        return nullptr;
    }
    return std::move(opened.value());
}

void saveAfter(QQuickWindow& window, const QString& path, std::chrono::milliseconds delay)
{
    // The window is the timer's context object: if it is destroyed first, the callback with its
    // captured reference never runs.
    QTimer::singleShot(delay, &window, [&window, path] {
        const QImage image = window.grabWindow();
        const bool saved = !image.isNull() && image.save(path);
        if (!saved)
            std::fprintf(stderr, "Could not save a picture to %s\n", qPrintable(path));
        QCoreApplication::exit(saved ? 0 : 1);
    });
}

} // namespace ShotFrame
