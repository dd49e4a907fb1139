// The search bar's Whole Words and Match Case boxes as a person uses them: the count, the marks drawn in the
// rows and what Replace All stores all follow the same boxes, and a deleted word leaves no double space.
#include "PageHistoryFixture.h"

#include "model/TranscribeJob.h"

#include <QTest>

namespace {

struct BarCase {
    const char* label;
    // The boxes clicked (each flips its default: whole words on, case off).
    bool flipWholeWords;
    bool flipMatchCase;
    const char* replacement;
    int hits;
    QStringList texts;
};

void PrintTo(const BarCase& tested, std::ostream* out)
{
    *out << tested.label;
}

class FindReplaceBar : public PageHistoryFixture, public ::testing::WithParamInterface<BarCase> {
protected:
    void SetUp() override
    {
        show(makeJob({{"The weather, the theme", 1, 3}, {"the end", 3, 5}, {"Bathe the dog the", 6, 8}}));
    }

    // The marks drawn in every row's text.
    int drawnMarks()
    {
        int marks = 0;
        for (int index = 0; index < 3; ++index)
            marks += itemIn(row(index), "text-label")->property("text").toString().count("background-color:");
        return marks;
    }
    // The segments' texts as the store holds them.
    QStringList storedTexts()
    {
        QStringList found;
        for (const std::string& line : stored()) {
            const QString record = QString::fromStdString(line);
            const qsizetype from = record.indexOf(" text=");
            if (record.startsWith("segment ") && from >= 0)
                found.append(record.mid(from + 6, record.indexOf(" start=") - from - 6));
        }
        found.sort();
        return found;
    }
};

TEST_P(FindReplaceBar, CountMarksAndReplaceAllFollowTheBoxes)
{
    const BarCase& tested = GetParam();
    qml.click(item("search-field"));
    type("the");
    qml.processEvents();
    qml.click(item("toggle-replace"));
    qml.render();
    ASSERT_TRUE(item("whole-words")->property("checked").toBool());
    ASSERT_FALSE(item("match-case")->property("checked").toBool());
    if (tested.flipWholeWords)
        qml.click(item("whole-words"));
    if (tested.flipMatchCase)
        qml.click(item("match-case"));
    qml.render();
    EXPECT_EQ(item("match-counter")->property("text").toString(), QString("1 / %1").arg(tested.hits));
    EXPECT_EQ(drawnMarks(), tested.hits) << "the rows mark what the count counts";

    qml.click(item("replace-field"));
    type(tested.replacement);
    qml.click(item("replace-all"));
    qml.render();
    if (QObject* ask = qml.findObject("replace-with-nothing"); ask && ask->property("visible").toBool()) {
        EXPECT_EQ(item("replace-with-nothing-detail")->property("text").toString(),
                  QString("Every “the” is deleted from the transcript (%1 matches). Undo brings them back.")
                      .arg(tested.hits));
        qml.click(item("replace-with-nothing-confirm"));
    }
    EXPECT_EQ(texts(), tested.texts);
    QStringList expectedStored = tested.texts;
    expectedStored.sort();
    EXPECT_EQ(storedTexts(), expectedStored);
}

const BarCase barCases[] = {
    {"wholeWords", false, false, "a", 5, {"a weather, a theme", "a end", "Bathe a dog a"}},
    {"wholeWordsWithCase", false, true, "a", 4, {"The weather, a theme", "a end", "Bathe a dog a"}},
    {"inWords", true, false, "a", 8, {"a weaar, a ame", "a end", "Baa a dog a"}},
    {"deleted", false, false, "", 5, {"weather, theme", "end", "Bathe dog"}},
};

INSTANTIATE_TEST_SUITE_P(FindReplace, FindReplaceBar, ::testing::ValuesIn(barCases),
                         [](const auto& tested) { return std::string(tested.param.label); });

} // namespace
