#pragma once

#include <QString>
#include <QTemporaryDir>

// Points HOME and the XDG folders (the runtime folder too) at a fresh temporary folder for as long as it lives,
// so no test reads or writes a real user's data.
class TempHome {
public:
    TempHome();
    ~TempHome();

    QString path() const { return m_dir.path(); }
    QString dataHome() const { return m_dir.path() + "/.local/share"; }

private:
    QTemporaryDir m_dir;
    QByteArray m_saved[6];
};
