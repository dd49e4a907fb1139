#pragma once

#include <QString>
#include <QStringList>

// The fenced code blocks of a Markdown section, from its heading to the next heading of its level, in order,
// each as the reader copies it. Empty when the file or the heading is missing.
QStringList guideBlocks(const QString& markdownFile, const QString& heading);
