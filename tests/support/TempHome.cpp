/*
 * Points the home and XDG variables of the whole process at folders under a temporary one for the
 * object's lifetime. Child processes started meanwhile inherit them.
 */
#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace {
const char* const kVariables[6] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
                                   "XDG_RUNTIME_DIR"};
}

TempHome::TempHome()
{
    for (int i = 0; i < 6; ++i)
        m_saved[i] = qgetenv(kVariables[i]);
    const QString root = m_dir.path();
    // Matched to kVariables by position, so both lists must keep the same order.
    const QString values[6] = {root, root + "/.local/share", root + "/.config", root + "/.cache", root + "/.local/state",
                               root + "/runtime"};
    for (int i = 0; i < 6; ++i) {
        QDir().mkpath(values[i]);
        qputenv(kVariables[i], values[i].toUtf8());
    }
    // The runtime folder is the user's alone, or Qt and the sound server refuse it.
    QFile::setPermissions(values[5], QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Qt's test mode would use its own folders in place of the XDG variables set above.
    QStandardPaths::setTestModeEnabled(false);
}

TempHome::~TempHome()
{
    for (int i = 0; i < 6; ++i)
        qputenv(kVariables[i], m_saved[i]);
}
