/*
 * Checks the names recordings are saved under: an application's name is cleaned and capped, then
 * put with a timestamp into the file name.
 */
#include "capture/RecordingFileName.h"

#include <gtest/gtest.h>

TEST(RecordingFileNameTest, ApplicationNamesCannotReachTheFileSystemAsPathsOrControls)
{
    struct Case {
        QString name;
        QString expected;
    };
    // Exactly at the cap in bytes, so with "tail" added the four extra letters have to go.
    const QString hundredBytes(100, QChar('a'));
    const QList<Case> cases{
        {"Zoom Meeting", "Zoom Meeting"},
        {"a/b:c", "a-b-c"},
        {"../../etc/passwd", "..-..-etc-passwd"},
        {QString("tab\there") + QChar(0) + "nul\nline", "tab-here-nul-line"},
        {"  padded  ", "padded"},
        {hundredBytes + "tail", hundredBytes},
        // 'é' takes two bytes: the cap never cuts a character in half.
        {QString(99, QChar('x')) + QString::fromUtf8("é"), QString(99, QChar('x'))},
        {QString(98, QChar('x')) + QString::fromUtf8("😀"), QString(98, QChar('x'))},
    };
    for (const Case& c : cases) {
        QString safe = RecordingFileName::sanitizedApplicationName(c.name);
        EXPECT_EQ(safe, c.expected) << c.name.toStdString();
        // Bytes are counted, not characters: 98 x's and the four-byte emoji make 102, so the whole
        // emoji goes and 98 remain.
        EXPECT_LE(safe.toUtf8().size(), 100);
    }
}

TEST(RecordingFileNameTest, NamesCarryTheLocalTime)
{
    QDateTime when(QDate(2026, 3, 4), QTime(9, 5, 7));
    EXPECT_EQ(RecordingFileName::forMicrophone(when), "New Recording - 2026-03-04 09-05-07.m4a");
    // The application's name is cleaned on the way in.
    EXPECT_EQ(RecordingFileName::forApplication("Web: Call/1", when), "New Recording - Web- Call-1 - 2026-03-04 09-05-07.m4a");
}
