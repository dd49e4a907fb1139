#pragma once

// What the programs that take pictures of the views share: a throwaway home with a store file in it,
// and a picture taken once the window shows the state it names. With --hold in place of the picture's path
// nothing is saved: once the state shows, "shown" is printed and the program runs until its standard input
// closes, for a test that reads the window through the accessibility bus. With --fit nothing is saved either:
// the window's layout is checked (FitCheck) and the program ends with 1 when something does not fit.
#include "FitCheck.h"
#include "model/ModelContext.h"
#include "model/SecretFileStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QQuickWindow>
#include <QSocketNotifier>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>

#include <unistd.h>

namespace ShotSupport {

// Points HOME and the XDG folders into the folder, so no real user's data is read or written.
inline void useHome(const QTemporaryDir& home)
{
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
}

// The state named by the first of two arguments (the second is the picture's path); empty, with the usage
// printed, when it names none of the states.
inline QString stateArgument(int argc, char** argv, const QStringList& states, const char* program)
{
    const QString state = argc == 3 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (states.contains(state))
        return state;
    std::fprintf(stderr, "usage: %s %s OUT.png|--hold\n", program, qPrintable(states.join('|')));
    return {};
}

// A store file in the folder; none, with the reason printed, when it cannot be opened.
inline std::unique_ptr<ModelContext> openStore(const QTemporaryDir& home)
{
    Result<std::unique_ptr<ModelContext>> opened =
        ModelContext::open(home.filePath("shot.store"), std::make_shared<SecretFileStore>(home.filePath("secrets.json")));
    if (!opened) {
        std::fprintf(stderr, "%s\n", qPrintable(opened.error().description));
        return nullptr;
    }
    return std::move(opened.value());
}

// Says the state shows and keeps the program running until its standard input closes.
inline void hold()
{
    std::puts("shown");
    std::fflush(stdout);
    auto* input = new QSocketNotifier(0, QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(input, &QSocketNotifier::activated, input, [input] {
        char buffer[256];
        if (::read(0, buffer, sizeof buffer) <= 0) {
            input->setEnabled(false);
            QCoreApplication::quit();
        }
    });
}

// Saves a picture once the window shows and `ready` holds (the state the picture names has come), then ends
// the event loop: 0, or 1 when nothing was saved. Transitions the state starts get a moment to finish; a
// state that never comes is a hang, which the ceiling ends with a message.
inline void saveWhen(QQuickWindow& window, const QString& path, std::function<bool()> ready = [] { return true; })
{
    constexpr int settleMs = 400;
    constexpr qint64 ceilingMs = 120000;
    auto* poll = new QTimer(&window);
    auto* waited = new QElapsedTimer;
    waited->start();
    QObject::connect(poll, &QTimer::timeout, &window, [&window, path, ready = std::move(ready), poll, waited] {
        if (!window.isExposed() || !ready()) {
            if (waited->elapsed() < ceilingMs)
                return;
            std::fprintf(stderr, "The pictured state never came\n");
            QCoreApplication::exit(1);
            return;
        }
        poll->stop();
        delete waited;
        QTimer::singleShot(settleMs, &window, [&window, path] {
            if (path == QLatin1String("--hold"))
                return hold();
            if (path == QLatin1String("--fit"))
                return QCoreApplication::exit(FitCheck::fits(window) ? 0 : 1);
            const QImage image = window.grabWindow();
            const bool saved = !image.isNull() && image.save(path);
            if (!saved)
                std::fprintf(stderr, "Could not save a picture to %s\n", qPrintable(path));
            QCoreApplication::exit(saved ? 0 : 1);
        });
    });
    poll->start(50);
}

} // namespace ShotSupport
