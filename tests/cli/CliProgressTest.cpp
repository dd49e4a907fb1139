// What a person sees of a run on a terminal (util-linux's script gives scrivora-cli a pseudo-terminal),
// and where the engine libraries' own log lines go.
#include "CliFixture.h"

#include "model/FileUtils.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace {

struct Shown {
    int exitCode = -1;
    // Every line drawn, in order, with the terminal's control sequences taken out.
    QStringList lines;
};

// Runs scrivora-cli under script: standard output and standard error both land on the terminal.
Shown onTerminal(const QStringList& arguments)
{
    QStringList quoted;
    for (const QString& argument : arguments)
        quoted << "'" + argument + "'";
    QProcess script;
    script.start("script", {"--quiet", "--return", "--command", QString("'%1' ").arg(SCRIVORA_CLI) + quoted.join(' '),
                            "/dev/null"});
    script.closeWriteChannel();
    EXPECT_TRUE(script.waitForFinished(hangCeilingMs));
    QString text = QString::fromUtf8(script.readAllStandardOutput());
    text.remove(QRegularExpression("\x1b\\[[0-9;]*[A-Za-z]"));
    return {script.exitCode(), text.split(QRegularExpression("[\r\n]+"), Qt::SkipEmptyParts)};
}

QString joined(const QStringList& lines)
{
    return lines.join('\n');
}

bool isEngineLog(const QString& line)
{
    return line.contains("whisper_") || line.contains("ggml_");
}

} // namespace

// A long file on PocketSphinx: its bar's percentage moves through the audio before it is done, and the run
// line counts the files done of all and tells the time gone and the time left.
TEST_F(CliFixture, TheBarShowsMovingPercentagesAndARunLine)
{
    const QString media = folder("media");
    const QString first = speech(media + "/a/talk.wav", "We will meet again next week.");
    const QString longFile = longSpeech(first);
    ASSERT_FALSE(longFile.isEmpty());
    const QString second = speech(media + "/b/short.wav", "Thank you all for coming today.");
    const Shown shown = onTerminal({"transcribe", "--engine", "pocketsphinx", longFile, second});
    ASSERT_EQ(shown.exitCode, 0) << joined(shown.lines);

    const QRegularExpression bar(R"(\[1/2\] long\.wav +transcribing +\[[#-]+\] +(\d+)%)");
    QList<int> percents;
    for (const QString& line : shown.lines) {
        if (line.startsWith("done " + longFile))
            break;
        if (const QRegularExpressionMatch match = bar.match(line); match.hasMatch())
            percents << match.captured(1).toInt();
    }
    EXPECT_TRUE(std::any_of(percents.cbegin(), percents.cend(), [](int percent) { return percent > 0 && percent < 100; }))
        << joined(shown.lines);

    const QRegularExpression runLine(R"(^files (\d) of 2 done, \d+:\d\d elapsed, \d+:\d\d left$)");
    QStringList counted;
    for (const QString& line : shown.lines)
        if (const QRegularExpressionMatch match = runLine.match(line); match.hasMatch())
            counted << match.captured(1);
    EXPECT_TRUE(counted.contains("0")) << joined(shown.lines);
    EXPECT_TRUE(counted.contains("1")) << joined(shown.lines);
}

// whisper.cpp's and ggml's log lines go to the log file, never onto the terminal between the bars; with
// --verbose they go to standard error too. The device a file ran on is on its done line and in its done event.
TEST_F(CliFixture, EngineLogLinesGoToTheLogFileAndToTheTerminalOnlyWhenVerbose)
{
    installTinyWhisperModel();
    const QString media = speech(folder("media") + "/talk.wav", "Good morning. The meeting starts now.");
    const QStringList arguments = {"transcribe", "--engine", "whispercpp", "--model", "Whisper Large V3",
                                   "--language", "en"};

    const Shown shown = onTerminal(arguments + QStringList{media});
    ASSERT_EQ(shown.exitCode, 0) << joined(shown.lines);
    EXPECT_FALSE(std::any_of(shown.lines.cbegin(), shown.lines.cend(), isEngineLog)) << joined(shown.lines);
    EXPECT_TRUE(cliLog().contains("whisper_init_state")) << cliLog();
    const QRegularExpression doneLine("^done " + QRegularExpression::escape(media) + R"( \(\d+\.\d s, on (.+)\): )");
    const QStringList doneLines = shown.lines.filter(doneLine);
    ASSERT_EQ(doneLines.size(), 1) << joined(shown.lines);
    const QString shownDevice = doneLine.match(doneLines.first()).captured(1);

    QFile::remove(media + ".txt");
    const Run verbose = cli(arguments + QStringList{"--verbose", "--json", media});
    ASSERT_EQ(verbose.exitCode, 0) << verbose.err;
    EXPECT_TRUE(verbose.err.contains("whisper_")) << verbose.err;
    const QList<QJsonObject> events = jsonLines(verbose.out);
    const auto done = std::find_if(events.cbegin(), events.cend(),
                                   [](const QJsonObject& event) { return event.value("event") == "done"; });
    ASSERT_NE(done, events.cend()) << verbose.out;
    // The machine decides whether a graphics card or the processor runs the model; both runs name the same.
    const QString device = done->value("device").toString();
    EXPECT_TRUE(device.startsWith("the processor (") || device.startsWith("Vulkan")) << verbose.out;
    EXPECT_EQ(shownDevice, device);
}
