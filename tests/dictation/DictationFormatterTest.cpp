/*
 * Checks how committed words become edits, each of which erases some characters from the end of
 * the text and then adds new ones. A short script is turned into timed batches of words, these go
 * through a new formatter one batch at a time, and finish() is called last to release what it
 * still holds. The edits are replayed on a string that stands for the target's text field. Most
 * tests compare that final text, while those about erasing and held words look at the edits
 * themselves, since a word typed and then erased would leave the same text.
 */
#include "dictation/DictationFormatter.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

// Lets gtest print an edit when a comparison fails. It is found through the argument's namespace,
// so it has to stand beside DictationEdit and not in the unnamed namespace below.
void PrintTo(const DictationEdit& edit, std::ostream* out)
{
    *out << "{erase " << edit.erase << ", \"" << edit.text.toStdString() << "\"}";
}

namespace {

// Words as a live engine commits them: each with the space before it, spoken one after another at 0.3 s
// apart; "|" marks a pause long enough to end a phrase, and "/" the end of one batch of committed words.
std::vector<std::vector<LiveWord>> spoken(const QString& script)
{
    // Starts with one batch, so there is always a last one to add to. In "four / | / scratch that"
    // the middle batch holds no words, which feeds the formatter an empty one.
    std::vector<std::vector<LiveWord>> batches(1);
    double at = 0;
    for (const QString& token : script.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (token == QLatin1String("|")) {
            // Added to the 0.05 s already left after a word (a 0.3 s step less its 0.25 s length),
            // so the silence is 0.55 s over the limit.
            at += DictationFormatter::phraseGapSeconds + 0.5;
        } else if (token == QLatin1String("/")) {
            batches.emplace_back();
        } else {
            batches.back().push_back(LiveWord{QLatin1Char(' ') + token, at, at + 0.25});
            at += 0.3;
        }
    }
    return batches;
}

// The target's text after the edits, as a text field would hold it.
void apply(QString& document, const std::vector<DictationEdit>& edits)
{
    for (const DictationEdit& edit : edits) {
        // Erasing counts whole code points, not UTF-16 units, so a character stored as a surrogate
        // pair goes in one step. Erasing more than the text holds leaves it empty.
        const QList<uint> ucs4 = document.toUcs4();
        document = QString::fromUcs4(reinterpret_cast<const char32_t*>(ucs4.constData()), ucs4.size() - std::min<qsizetype>(edit.erase, ucs4.size()));
        document += edit.text;
    }
}

struct Dictated {
    QString document;
    std::vector<DictationEdit> edits;
};

Dictated dictate(const QString& script)
{
    DictationFormatter formatter;
    Dictated result;
    auto take = [&](const std::vector<DictationEdit>& edits) {
        apply(result.document, edits);
        result.edits.insert(result.edits.end(), edits.begin(), edits.end());
    };
    for (const auto& batch : spoken(script))
        take(formatter.add(batch));
    // Words held back as the possible start of a command come out here, so leaving it out would
    // lose the last "new" of "it is new".
    take(formatter.finish());
    return result;
}

struct Case {
    const char* script;
    QString typed;
};

// Each script runs through a formatter of its own and is printed when its text differs.
void expectTyped(const std::vector<Case>& cases)
{
    for (const Case& c : cases)
        EXPECT_EQ(dictate(QString::fromUtf8(c.script)).document, c.typed) << c.script;
}

TEST(DictationFormatterTest, CommandsActAndAreNeverTyped)
{
    // A command's words are typed when they do not complete it, as "new" in "a new idea". After a
    // full stop or a new paragraph the next word gets a capital; after a comma and a new line it
    // does not, hence "Dear sir,\nthanks".
    expectTyped({
        {"hello world", QStringLiteral("Hello world")},
        {"hello comma world period how are you question mark", QStringLiteral("Hello, world. How are you?")},
        {"stop full stop that is great exclamation mark", QStringLiteral("Stop. That is great!")},
        {"Period. Comma, question mark", QStringLiteral(".,?")},
        {"dear sir comma new line thanks", QStringLiteral("Dear sir,\nthanks")},
        {"first period new paragraph second", QStringLiteral("First.\n\nSecond")},
        {"end. new line next", QStringLiteral("End.\nNext")},
        {"Whisper writes its own, punctuation. and case", QStringLiteral("Whisper writes its own, punctuation. And case")},
        {"a new idea is new", QStringLiteral("A new idea is new")},
        {"the scratch is fine", QStringLiteral("The scratch is fine")},
        {"café über straße period ñandú", QStringLiteral("Café über straße. Ñandú")},
    });
}

TEST(DictationFormatterTest, ScratchThatRemovesTheLastPhrase)
{
    // In the third case the first command removes "two three" and the second "One.", so "four"
    // opens the text and gets a capital. In the fifth the paragraph break is a phrase of its own,
    // and scratching it joins "world" to "Hello" again.
    expectTyped({
        {"one two | three four | scratch that", QStringLiteral("One two")},
        {"one two | three four scratch that five", QStringLiteral("One two five")},
        {"one period | two three | scratch that | scratch that four", QStringLiteral("Four")},
        {"scratch that hello", QStringLiteral("Hello")},
        {"hello | new paragraph | scratch that world", QStringLiteral("Hello world")},
        {"one / two | three / four / | / scratch that", QStringLiteral("One two")},
    });
}

TEST(DictationFormatterTest, ScratchThatErasesWhatWasTypedWithBackspaces)
{
    DictationFormatter formatter;
    const auto batches = spoken(QStringLiteral("hello café / | scratch that"));
    EXPECT_EQ(formatter.add(batches[0]), (std::vector<DictationEdit>{{0, QStringLiteral("Hello café")}}));
    // "Hello café" is 5 + 1 + 4 = 10 characters, though 11 bytes in UTF-8: the erase count follows
    // the characters.
    EXPECT_EQ(formatter.add(batches[1]), (std::vector<DictationEdit>{{10, QString()}}));
    EXPECT_EQ(formatter.finish(), (std::vector<DictationEdit>{}));
}

TEST(DictationFormatterTest, ACommandSplitAcrossBatchesIsHeldNotTyped)
{
    // The batches are "hello new", "line world", "full" and "stop", so both commands are cut in
    // the middle.
    const Dictated split = dictate(QStringLiteral("hello new / line world / full / stop"));
    EXPECT_EQ(split.document, QStringLiteral("Hello\nworld."));
    // The final text alone would not show a held word that was typed and taken back, so every edit
    // is checked.
    for (const DictationEdit& edit : split.edits) {
        EXPECT_EQ(edit.erase, 0) << "a held word was typed, then erased";
        EXPECT_FALSE(edit.text.contains(QLatin1String("new")) || edit.text.contains(QLatin1String("full")));
    }
    EXPECT_EQ(dictate(QStringLiteral("it is new")).document, QStringLiteral("It is new"))
        << "a word held as a command's start is typed when dictation ends";
}

}
