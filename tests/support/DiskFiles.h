#pragma once

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <optional>

#include <gtest/gtest.h>

// A file's bytes; empty when it cannot be read.
inline QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size()) << path.toStdString();
}

// A PDF names the second it was drawn, so two drawings of one document differ there and only there (given
// the same hash seed, which orders its fonts).
inline QByteArray withoutCreationDate(const QByteArray& pdf)
{
    static const QRegularExpression date(R"(/CreationDate \(D:[^)]*\))");
    return QString::fromLatin1(pdf).replace(date, "/CreationDate ()").toLatin1();
}

// A link at `link` to `target`, which is made holding `bytes`; without bytes the link dangles.
inline void plantLink(const QString& link, const QString& target, const std::optional<QByteArray>& bytes)
{
    if (bytes)
        writeFile(target, *bytes);
    ASSERT_TRUE(QFile::link(target, link)) << link.toStdString();
}

// What a planted link pointed to is as it was: the same bytes, or, for a dangling link, still nothing.
inline void expectLinkTargetUntouched(const QString& target, const std::optional<QByteArray>& bytes)
{
    if (bytes)
        EXPECT_EQ(fileBytes(target), *bytes) << "the link's target keeps its bytes: " << target.toStdString();
    else
        EXPECT_FALSE(QFile::exists(target)) << "nothing is made where the dangling link led: " << target.toStdString();
}

// Every file and folder under folder, hidden ones too, in order.
inline QStringList everythingUnder(const QString& folder)
{
    QStringList found;
    QDirIterator walk(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
    while (walk.hasNext())
        found.append(walk.next());
    found.sort();
    return found;
}
