#include "TempHome.h"

#include <QDir>
#include <QStandardPaths>

namespace {
const char* const kVariables[4] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"};
}

TempHome::TempHome()
{
    for (int i = 0; i < 4; ++i)
        m_saved[i] = qgetenv(kVariables[i]);
    const QString root = m_dir.path();
    const QString values[4] = {root, root + "/.local/share", root + "/.config", root + "/.cache"};
    for (int i = 0; i < 4; ++i) {
        QDir().mkpath(values[i]);
        qputenv(kVariables[i], values[i].toUtf8());
    }
    QStandardPaths::setTestModeEnabled(false);
}

TempHome::~TempHome()
{
    for (int i = 0; i < 4; ++i)
        qputenv(kVariables[i], m_saved[i]);
}
