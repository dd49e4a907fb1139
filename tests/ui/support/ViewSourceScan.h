/*
 * Reads the QML bundled in the Qt resources as plain text, one line at a time, so a pattern that
 * would span a line break finds nothing.
 */
#pragma once

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <gtest/gtest.h>

#include <functional>

// Fails on every line of the bundled QML files that `checked` takes and `pattern` matches.
inline void expectNoViewLineMatches(const QRegularExpression& pattern,
                                    const std::function<bool(const QString& path)>& checked)
{
    int views = 0;
    for (QDirIterator it(":/qml", QDirIterator::Subdirectories); it.hasNext();) {
        const QString path = it.next();
        if (!checked(path))
            continue;
        ++views;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
        for (qsizetype i = 0; i < lines.size(); ++i)
            EXPECT_FALSE(pattern.match(lines[i]).hasMatch())
                << path.toStdString() << ":" << i + 1 << ": " << lines[i].trimmed().toStdString();
    }
    // A filter that takes no path, or a resource folder that is absent, would otherwise pass
    // without a single line being looked at.
    EXPECT_GT(views, 0) << "no view was read";
}
