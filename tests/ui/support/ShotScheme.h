#pragma once

#include "ui/shell/AppTheme.h"

#include <QByteArray>

namespace ShotScheme {

// scripts/screenshot --dark asks for the dark scheme through SCRIVORA_SHOT_SCHEME; the picture then shows
// what a desktop that prefers dark gets with the stored choice "System".
inline void apply()
{
    if (qgetenv("SCRIVORA_SHOT_SCHEME") == QByteArrayLiteral("dark"))
        AppTheme::instance().setDesktopPrefersDark(true);
}

} // namespace ShotScheme
