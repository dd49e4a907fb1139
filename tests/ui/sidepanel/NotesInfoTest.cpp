#include "SidePanelFixture.h"

#include "model/TranscribeSegment.h"
#include "ui/sidepanel/JobInfoVM.h"
#include "ui/sidepanel/NotesVM.h"

#include <QVariantMap>

namespace {

QString valueOf(const JobInfoVM& info, const QString& label)
{
    for (const QVariant& row : info.rows())
        if (row.toMap().value("label") == label)
            return row.toMap().value("value").toString();
    return "(hidden)";
}

} // namespace

using NotesAndInfo = SidePanelFixture;

TEST_F(NotesAndInfo, WordsAreCountedAcrossSegmentsWhateverTheWhiteSpace)
{
    const std::pair<QStringList, qsizetype> cases[] = {
        {{}, 0},
        {{"", "   ", "\n\t"}, 0},
        {{"two  words", "two\nlines"}, 4},
        {{"  leading", "trailing  ", QString::fromUtf8("no\u00A0break\u2003em")}, 5},
        {{"one"}, 1},
    };
    for (const auto& [texts, count] : cases)
        EXPECT_EQ(JobInfoVM::wordCount(texts), count) << texts.join('|').toStdString();
}

TEST_F(NotesAndInfo, DurationTextsAndTheRowsShownForAJob)
{
    const std::pair<std::optional<double>, std::optional<QString>> cases[] = {
        {0.5, "0:00"},     {59.9, "0:59"},   {75.9, "1:15"},         {3599.9, "59:59"},
        {3600, "1:00:00"}, {3725, "1:02:05"}, {0.0, std::nullopt},    {-4.0, std::nullopt},
        {std::nullopt, std::nullopt}, {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(JobInfoVM::durationText(seconds), text) << seconds.value_or(-99);

    JobInfoVM info(services());
    EXPECT_EQ(valueOf(info, "Word Count:"), "12");
    EXPECT_EQ(valueOf(info, "Duration:"), "(hidden)");
    EXPECT_EQ(valueOf(info, "Model:"), "(hidden)");
    EXPECT_EQ(valueOf(info, "Language:"), "en");
    job->setModel(QString());
    job->setDuration(125.0);
    job->setSourceUrl(QString());
    EXPECT_EQ(valueOf(info, "Model:"), "") << "a set but empty model still has its row";
    EXPECT_EQ(valueOf(info, "Duration:"), "2:05");
    EXPECT_EQ(info.sourceUrl(), "");
    segments().first()->setTranslatedText("viele viele Worte hier");
    EXPECT_EQ(valueOf(info, "Word Count:"), "12") << "translations are not counted";
}

TEST_F(NotesAndInfo, EachNotesChangeSavesOnceAndStaysAfterReopening)
{
    NotesVM notes(services());
    QString typed;
    for (const QChar c : QStringLiteral("Hello")) {
        typed += c;
        notes.setNotes(typed);
    }
    EXPECT_EQ(saves, 5);
    notes.setNotes("Hello");
    EXPECT_EQ(saves, 5) << "the same text is no change";
    NotesVM reopened(services());
    EXPECT_EQ(reopened.notes(), "Hello");
}
