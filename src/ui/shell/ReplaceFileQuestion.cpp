/*
 * Lets a write run at once or holds it until it is answered. The path and its write are stored and
 * cleared together, and a non-empty path is what counts as pending; each change of that state is
 * announced through changed(), which also refreshes both texts.
 */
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
    if (!pending())
        return {};
    const QFileInfo link(m_path);
    if (!link.isSymLink())
        return QStringLiteral("%1 already exists. Replacing it overwrites what it holds.").arg(m_path);
    const QString target = link.symLinkTarget();
    // exists() follows the link, so it is false for a dangling one, whose target must not be
    // described as a file that stays.
    const QString left = link.exists() ? QStringLiteral("%1 is left as it is.").arg(target)
                                        : QStringLiteral("Nothing is written at %1.").arg(target);
    return QStringLiteral("%1 is a link to %2. Replacing it puts the file in the link's place; %3")
        .arg(m_path, target, left);
}

void ReplaceFileQuestion::writeOrAsk(const QString& path, Write write)
{
    const QFileInfo target(path);
    // exists() and isDir() follow links; a link, dangling or to a folder, is still a name the write takes over.
    if (!target.isSymLink() && (target.isDir() || !target.exists())) {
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
    // Both members are emptied before the signal and the write, so either may call writeOrAsk()
    // again and its new question is not wiped out afterwards.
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
    // Dropping the function also releases whatever it captured.
    m_write = Write();
    emit changed();
}
