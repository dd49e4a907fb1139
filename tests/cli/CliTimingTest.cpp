/*
 * Transcribes one spoken file with different timing options and compares the SRT files that the
 * runs write. The cues are parsed back into milliseconds and text, and a run without options
 * serves as the measure for the others. So the tests depend on the words and times that the plain
 * run finds, not on fixed ones.
 */
#include "CliFixture.h"

#include <QFile>
#include <QRegularExpression>

namespace {

// One cue of an SRT file as written, its times in milliseconds.
struct Cue {
    qint64 start = 0;
    qint64 end = 0;
    QString text;
};

// Reads four groups from first on as hours, minutes, seconds and milliseconds: 01:02:03,456 gives
// ((1 * 60 + 2) * 60 + 3) * 1000 + 456 = 3723456.
qint64 milliseconds(const QRegularExpressionMatch& match, int first)
{
    return ((match.captured(first).toLongLong() * 60 + match.captured(first + 1).toLongLong()) * 60
            + match.captured(first + 2).toLongLong()) * 1000
           + match.captured(first + 3).toLongLong();
}

// Read as a player reads it: blocks apart by blank lines, a number, a time line, then text lines.
QList<Cue> srtCues(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path;
    // Groups 1 to 4 are the start and 5 to 8 the end, which is why milliseconds is called with 1
    // and 5.
    static const QRegularExpression timeLine(
        QStringLiteral("^(\\d\\d):(\\d\\d):(\\d\\d),(\\d\\d\\d) --> (\\d\\d):(\\d\\d):(\\d\\d),(\\d\\d\\d)$"));
    QList<Cue> cues;
    for (const QString& block : QString::fromUtf8(file.readAll()).split(QStringLiteral("\n\n"), Qt::SkipEmptyParts)) {
        const QStringList lines = block.split(u'\n');
        // value gives an empty string for a block of one line, where an index would be out of
        // range.
        const QRegularExpressionMatch times = timeLine.match(lines.value(1));
        EXPECT_TRUE(lines.size() >= 3 && times.hasMatch()) << block;
        // A malformed block fails the test but is left out, and reading goes on with the next.
        if (times.hasMatch())
            cues.append({milliseconds(times, 1), milliseconds(times, 5), lines.mid(2).join(u'\n')});
    }
    return cues;
}

QStringList wordsOf(const QList<Cue>& cues)
{
    QStringList words;
    // Only the order of words is kept, so cues split at other places still compare equal.
    for (const Cue& cue : cues)
        words += cue.text.split(u' ', Qt::SkipEmptyParts);
    return words;
}

class CliTiming : public CliFixture {
protected:
    // The SRT of one run on the spoken media with the extra options, or nothing when the run failed.
    QList<Cue> srtOf(const QString& name, const QStringList& options)
    {
        const QString out = folder(name);
        const Run run = cli(QStringList{"transcribe", "--engine", "pocketsphinx", "--format", "srt", "--out", out}
                            + options + QStringList{media});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return srtCues(out + "/talk.wav.srt");
    }

    // Made after the base fixture is constructed and before the test body, as folder and speech
    // need the fixture.
    const QString media = speech(folder("media") + "/talk.wav",
                                 "Good morning. The meeting starts now. Please send the report by Friday. "
                                 "We will meet again next week.");
};

TEST_F(CliTiming, FixTimingWritesCuesWithinTheLineDurationAndGapRules)
{
    const QList<Cue> plain = srtOf("plain", {});
    const QList<Cue> fixed = srtOf("fixed", {"--fix-timing", "--max-line-length", "20", "--max-lines", "1",
                                             "--max-cps", "12"});
    ASSERT_FALSE(plain.isEmpty());
    EXPECT_GT(fixed.size(), plain.size()) << "cues longer than 20 characters are split";
    EXPECT_EQ(wordsOf(fixed), wordsOf(plain)) << "no word is lost or moved";
    for (qsizetype i = 0; i < fixed.size(); ++i) {
        const Cue& cue = fixed[i];
        EXPECT_LE(cue.text.size(), 20) << cue.text;
        EXPECT_FALSE(cue.text.contains(u'\n')) << cue.text;
        EXPECT_LE(cue.end - cue.start, 7000) << cue.text;
        EXPECT_GT(cue.end, cue.start) << cue.text;
        // The last cue has no next one to keep a gap to.
        if (i + 1 < fixed.size()) {
            EXPECT_GE(fixed[i + 1].start - cue.end, 80) << cue.text << " | " << fixed[i + 1].text;
        }
    }
}

TEST_F(CliTiming, ShiftMovesEveryTimeOnDiskOrFailsWithTheReason)
{
    const QList<Cue> plain = srtOf("plain", {});
    const QList<Cue> later = srtOf("later", {"--shift-ms", "1500"});
    ASSERT_FALSE(plain.isEmpty());
    // The loop uses one index for both lists, so their sizes must agree first.
    ASSERT_EQ(later.size(), plain.size());
    for (qsizetype i = 0; i < plain.size(); ++i) {
        EXPECT_EQ(later[i].text, plain[i].text);
        EXPECT_EQ(later[i].start, plain[i].start + 1500) << later[i].text;
        EXPECT_EQ(later[i].end, plain[i].end + 1500) << later[i].text;
    }

    const QString out = folder("early");
    // The equals sign keeps a value that starts with a dash from being read as an option. -600000
    // ms is the -600.000 s of the message, far more than the short talk lasts.
    const Run early = cli({"transcribe", "--engine", "pocketsphinx", "--format", "srt", "--out", out,
                           "--shift-ms=-600000", media});
    EXPECT_EQ(early.exitCode, 1);
    EXPECT_TRUE(early.err.contains("--shift-ms: Shifting by -600.000 s would move the cue at")) << early.err;
    EXPECT_TRUE(early.err.contains("before the start of the media.")) << early.err;
    // A shift that fails must not leave an export, not even an unshifted one.
    EXPECT_EQ(contents(out).size(), 0);
}

} // namespace
