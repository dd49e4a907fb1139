#include "ui/shell/ReplaceFileQuestion.h"

#include <QFileInfo>

#include <utility>

ReplaceFileQuestion::ReplaceFileQuestion(QObject* parent) : QObject(parent) {}

QString ReplaceFileQuestion::title() const
{
    return pending() ? QStringLiteral("Replace “%1”?").arg(QFileInfo(m_path).fileName()) : QString();
}

QString ReplaceFileQuestion::detail() const
{
    return pending() ? QStringLiteral("%1 already exists. Replacing it overwrites what it holds.").arg(m_path)
                     : QString();
}

void ReplaceFileQuestion::writeOrAsk(const QString& path, Write write)
{
    const QFileInfo target(path);
    // exists() follows links; a dangling link is still a name the write would take over.
    if (target.isDir() || (!target.exists() && !target.isSymLink())) {
        write(path);
        return;
    }
    m_path = path;
    m_write = std::move(write);
    emit changed();
}

void ReplaceFileQuestion::replace()
{
    if (!pending())
        return;
    const QString path = std::exchange(m_path, QString());
    const Write write = std::exchange(m_write, Write());
    emit changed();
    write(path);
}

void ReplaceFileQuestion::cancel()
{
    if (!pending())
        return;
    m_path.clear();
    m_write = Write();
    emit changed();
}
