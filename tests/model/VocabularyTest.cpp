/*
 * Checks how a list of terms, one to a line, becomes a prompt that fits a token limit, and which
 * list a job uses. Terms are split and trimmed first, then added in order after the runner text
 * for as long as each given count stays within the limit. The counts are passed in as functions,
 * so most cases use plain words in place of a real tokenizer.
 */
#include "model/TranscribeJob.h"
#include "model/Vocabulary.h"

#include <QSettings>

#include <gtest/gtest.h>

namespace {

// Commas stay attached to the word before them, so the separators between terms cost nothing in
// this count.
int wordCount(const QString& text)
{
    return int(text.split(QLatin1Char(' '), Qt::SkipEmptyParts).size());
}

TEST(Vocabulary, TermsAreTheTrimmedLinesThatHoldText)
{
    EXPECT_EQ(Vocabulary::terms("  Anna Lindqvist \n\n\tScrivora\r\n   \nKubernetes"),
              (QStringList{"Anna Lindqvist", "Scrivora", "Kubernetes"}));
    EXPECT_EQ(Vocabulary::terms(" \n "), QStringList());
}

// Words as the token count: each case's limit falls between two whole terms, or on one.
TEST(Vocabulary, APromptTakesWholeTermsFromTheFirstWhileEveryCountFits)
{
    const QStringList terms{"Anna Lindqvist", "Scrivora", "Berit Olsen Hagen", "Kubernetes"};
    const Vocabulary::TokenCount words = wordCount;
    struct Case {
        const char* runner;
        int limit;
        const char* prompt;
        int used;
    };
    // At limit 7 the runner takes 2 words and the first two terms take 3, making 5. The third term
    // would make 8, so the cut falls there, and the one-word fourth term is not pulled forward
    // although it would fit. With an empty runner the prompt starts at the first term, without a
    // leading space.
    const Case cases[] = {
        {"Hello there.", 2, "Hello there.", 0},
        {"Hello there.", 4, "Hello there. Anna Lindqvist", 1},
        {"Hello there.", 5, "Hello there. Anna Lindqvist, Scrivora", 2},
        {"Hello there.", 7, "Hello there. Anna Lindqvist, Scrivora", 2},
        {"Hello there.", 9, "Hello there. Anna Lindqvist, Scrivora, Berit Olsen Hagen, Kubernetes", 4},
        {"", 3, "Anna Lindqvist, Scrivora", 2},
    };
    for (const Case& c : cases) {
        const Vocabulary::Cut cut = Vocabulary::fit(c.runner, terms, c.limit, {words});
        EXPECT_EQ(cut.used, c.used) << c.limit;
        EXPECT_EQ(cut.total, 4);
        EXPECT_EQ(cut.prompt, c.prompt) << c.limit;
    }
    // A second, stricter count cuts earlier.
    const Vocabulary::TokenCount doubled = [](const QString& text) { return 2 * wordCount(text); };
    // The first two terms are 3 words, which the doubled count makes 6, just at the limit. The
    // word count alone would have let the third term in as well.
    EXPECT_EQ(Vocabulary::fit("", terms, 6, {words, doubled}).used, 2);
    EXPECT_EQ(Vocabulary::usageText(Vocabulary::fit("", terms, 3, {words})), "Uses 2 of 4 terms");
    EXPECT_EQ(Vocabulary::usageText(Vocabulary::fit("", {"Anna"}, 3, {words})), "Uses 1 of 1 term");
}

// Signs and letters outside plain Latin count a token a byte (whisper.cpp's tokens of common text are compared
// with the count in the whisper.cpp tests, where a vocabulary is at hand).
TEST(Vocabulary, TheCautiousCountTakesABytePerTokenOutsidePlainLetters)
{
    // In UTF-8 the ellipsis takes 3 bytes and the exclamation mark 1. The two Chinese characters
    // below take 3 each.
    EXPECT_EQ(Vocabulary::cautiousTokenCount(QStringLiteral("…!")), 4);
    EXPECT_EQ(Vocabulary::cautiousTokenCount(QStringLiteral("你好")), 6);
    EXPECT_EQ(Vocabulary::cautiousTokenCount(QStringLiteral(" Anna, 2026")), 2 + 1 + 1 + 2);
}

TEST(Vocabulary, AJobsOwnListWinsOverTheSettingEvenWhenEmpty)
{
    // The key is removed here and again at the end, so a value left by another test cannot decide
    // the result and none is left behind.
    QSettings().remove("transcriptionVocabulary");
    EXPECT_EQ(Vocabulary::setting(), "");
    Vocabulary::saveSetting("Anna\nBerit");
    TranscribeJob job(JobType::audio, "Talk", "", "/media/talk.wav");
    EXPECT_EQ(Vocabulary::forJob(&job), "Anna\nBerit");
    EXPECT_EQ(Vocabulary::forJob(nullptr), "Anna\nBerit");
    job.setVocabulary(QString("Scrivora"));
    EXPECT_EQ(Vocabulary::forJob(&job), "Scrivora");
    // An empty list is still a list of the job's own, unlike one that was never set, so it does
    // not fall back to the setting.
    job.setVocabulary(QString(""));
    EXPECT_EQ(Vocabulary::forJob(&job), "");
    QSettings().remove("transcriptionVocabulary");
}

}
