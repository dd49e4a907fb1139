#include "dictation/DesktopTypingChannel.h"

#include "dictation/XTestTypist.h"

#include <QGuiApplication>

Result<std::unique_ptr<TypingChannel>> desktopTypingChannel()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return AppError{QStringLiteral("Dictation"), 2,
            QStringLiteral("Dictation can type into other applications only in an X11 session here."), {}};
    auto typist = XTestTypist::connect();
    if (!typist)
        return typist.error();
    return std::unique_ptr<TypingChannel>(std::move(typist).value());
}
