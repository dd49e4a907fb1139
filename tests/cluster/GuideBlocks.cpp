/*
 * Cuts one section out of a Markdown file by its heading and collects the text inside its code
 * fences.
 */
#include "GuideBlocks.h"

#include <QFile>
#include <QRegularExpression>

QStringList guideBlocks(const QString& markdownFile, const QString& heading)
{
    QFile file(markdownFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(file.readAll());
    const qsizetype start = text.indexOf("\n" + heading + "\n");
    if (start < 0)
        return {};
    const QString level = heading.section(' ', 0, 0);
    // For "## Setup" the level is "##", and the space after it keeps "### Details" inside the
    // section. Without a further heading the section runs to the end.
    qsizetype end = text.indexOf(QRegularExpression("\n" + QRegularExpression::escape(level) + " "), start + 1);
    const QString section = text.mid(start, end < 0 ? -1 : end - start);
    QStringList blocks;
    const QRegularExpression fence(QStringLiteral("\n```[a-z]*\n(.*?\n)```\n"), QRegularExpression::DotMatchesEverythingOption);
    for (auto match = fence.globalMatch(section); match.hasNext();)
        blocks << match.next().captured(1);
    return blocks;
}
