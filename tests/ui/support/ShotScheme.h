#pragma once

#include "ui/shell/AppTheme.h"

#include <QByteArray>
#include <QQuickItem>
#include <QQuickWindow>

namespace ShotScheme {

// scripts/screenshot --dark asks for the dark scheme through SCRIVORA_SHOT_SCHEME; the picture then shows
// what a desktop that prefers dark gets with the stored choice "System".
inline void apply()
{
    if (qgetenv("SCRIVORA_SHOT_SCHEME") == QByteArrayLiteral("dark"))
        AppTheme::instance().setDesktopPrefersDark(true);
}

// A bare window takes the scheme's colours the way the application's themed windows do: explicitly, on
// everything it shows.
inline void paint(QQuickWindow& window)
{
    const QVariantMap colors = AppTheme::instance().colors();
    window.setColor(colors.value("window").value<QColor>());
    auto* palette = window.contentItem()->property("palette").value<QObject*>();
    if (!palette)
        return;
    for (auto it = colors.cbegin(); it != colors.cend(); ++it)
        if (!it.key().startsWith("disabled"))
            palette->setProperty(qPrintable(it.key()), it.value());
}

} // namespace ShotScheme
