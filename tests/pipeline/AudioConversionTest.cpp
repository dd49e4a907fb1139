/*
 * Converts generated media with AudioConverter along both of its routes, ffmpeg and the platform
 * media reader, and checks the WAV, the progress, the errors and the files left behind. The input
 * media is made once for the suite, while each test has its own output folder and its own pair of
 * converters, one of them pointed at an ffmpeg that does not exist. Completion comes after
 * convertToWav has returned, so callbacks write to a shared Outcome that the tests wait on. The
 * last two tests follow a real ffmpeg process through /proc and drive the reader's watchdog with a
 * fake clock.
 */
#include "FakeScheduler.h"
#include "HangCeiling.h"
#include "MediaTools.h"
#include "WavBytes.h"

#include "pipeline/AudioConverter.h"
#include "pipeline/DecoderConversion.h"
#include "pipeline/FFmpegLocator.h"
#include "pipeline/WavFile.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <memory>

#include <signal.h>
#include <sys/stat.h>

namespace {

// What one conversion reported through its callbacks. Completions are counted, not flagged, so
// that a second call can be seen.
struct Outcome {
    int completions = 0;
    std::optional<ConversionError> error;
    std::vector<float> progress;
};

// Has the form of a locator function, so handing it to an AudioConverter forces the media reader
// route.
QString missingFFmpeg()
{
    return "/nonexistent/bin/ffmpeg";
}

// Gives an empty array when the process has gone or the file can't be read. The callers rely on
// that, as a process can end between any two reads.
QByteArray procFile(qint64 pid, const char* name)
{
    QFile file(QString("/proc/%1/%2").arg(pid).arg(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A process still running: present and not a zombie waiting to be reaped.
bool isAlive(qint64 pid)
{
    const QByteArray stat = procFile(pid, "stat");
    // The program name stands in brackets and may itself hold spaces or brackets, so parsing
    // starts after the last one. In "812 (ffmpeg) S 640" the state letter is two characters past
    // it. With no stat file the result is -1, which counts as not alive.
    const qsizetype end = stat.lastIndexOf(')');
    return end > 0 && stat.mid(end + 2, 1) != "Z";
}

// The ffmpeg child of parent whose command line mentions text, or 0. A child still between fork and exec
// is a copy of the parent, with the parent's command line, and is not yet ffmpeg.
qint64 ffmpegChildMentioning(qint64 parent, const QString& text)
{
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        const qint64 pid = entry.toLongLong();
        const QByteArray stat = procFile(pid, "stat");
        const qsizetype end = stat.lastIndexOf(')');
        // Four characters past the bracket skip the state letter and its spaces, so the first word
        // is the parent's id: 640 in "812 (ffmpeg) S 640". Entries of /proc that are not processes
        // convert to 0 and are passed over.
        if (pid == 0 || end < 0 || stat.mid(end + 4).split(' ').value(0).toLongLong() != parent)
            continue;
        // The kernel ends the name in "comm" with a newline. This name changes only at exec, which
        // is what rules out the forked copy that still has the parent's name.
        if (procFile(pid, "comm") == "ffmpeg\n" && QString::fromLocal8Bit(procFile(pid, "cmdline")).contains(text))
            return pid;
    }
    return 0;
}

// Asks done once per turn and answers with the turn that said yes, so a state seen once is never asked again.
bool within(int ms, const std::function<bool()>& done)
{
    // The check comes before the deadline, so it is made at least once. Between turns the thread
    // just sleeps and runs no Qt events, so this suits states of other processes and not callbacks
    // that need the event loop.
    for (QDeadlineTimer deadline(ms);; QThread::msleep(20)) {
        if (done())
            return true;
        if (deadline.hasExpired())
            return false;
    }
}

// Writes an executable script or binary and returns its path. The file is closed on return, which
// matters because Linux refuses to run a file that is still open for writing.
QString writeTool(const QTemporaryDir& dir, const QString& name, const QByteArray& content)
{
    QFile tool(dir.filePath(name));
    tool.open(QIODevice::WriteOnly);
    tool.write(content);
    tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return tool.fileName();
}

class AudioConversionTest : public ::testing::Test {
protected:
    // The inputs last two seconds, the length expectConvertedWav requires. The exception is
    // long.flac, whose five minutes leave time to cancel a conversion that is already reporting
    // progress. Tracks in one file have different frequencies, so each can be found again in the
    // mix.
    static void SetUpTestSuite()
    {
        media = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(MediaTools::makeTones(mediaPath("tone.wav"), {440}, 2));
        ASSERT_TRUE(MediaTools::makeTones(mediaPath("tone.mp3"), {440}, 2));
        ASSERT_TRUE(MediaTools::makeTones(mediaPath("two.mkv"), {440, 1000}, 2, true));
        ASSERT_TRUE(MediaTools::makeTones(mediaPath("three.mkv"), {440, 1000, 2500}, 2, true));
        ASSERT_TRUE(MediaTools::makeSilentVideo(mediaPath("silent.mkv"), 2));
        ASSERT_TRUE(MediaTools::makeTones(mediaPath("long.flac"), {440}, 300));
        QFile garbage(mediaPath("garbage.mp3"));
        ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
        garbage.write(QByteArray(4096, 'x'));
    }
    static void TearDownTestSuite() { media.reset(); }

    static QString mediaPath(const QString& name) { return media->filePath(name); }
    QString outPath(const QString& name) const { return out.filePath(name); }
    // Hidden files are included, so a temporary file left under a dot name is noticed too. Folders
    // are not listed.
    QStringList filesLeft() const { return QDir(out.path()).entryList(QDir::Files | QDir::Hidden); }

    static Outcome convert(AudioConverter& converter, const QString& input, const QString& output)
    {
        // Shared with the callbacks, so one that arrives after the wait has timed out still writes
        // to live memory and not to a finished stack frame.
        auto outcome = std::make_shared<Outcome>();
        converter.convertToWav(
            input, output, [outcome](float value) { outcome->progress.push_back(value); },
            [outcome](const std::optional<ConversionError>& error) {
                ++outcome->completions;
                outcome->error = error;
            });
        // Callers may depend on having the returned conversion in hand before any completion, so
        // completing inside the call is an error.
        EXPECT_EQ(outcome->completions, 0) << "completion before convertToWav returned";
        EXPECT_TRUE(MediaTools::waitUntil([&] { return outcome->completions > 0; }));
        return *outcome;
    }

    // Built anew for each test, because a converter remembers the result of its ffmpeg check.
    AudioConverter withFFmpeg{&FFmpegLocator::locate};
    AudioConverter withoutFFmpeg{&missingFFmpeg};
    QTemporaryDir out;
    static std::unique_ptr<QTemporaryDir> media;
};

std::unique_ptr<QTemporaryDir> AudioConversionTest::media;

// Checks the format first, then the sound. It fits two-second inputs only. An ASSERT that fails
// here ends this helper but not the test that called it.
void expectConvertedWav(const QString& path, const std::vector<int>& tones)
{
    const MediaTools::StreamInfo info = MediaTools::probe(path);
    EXPECT_EQ(info.container, "wav");
    EXPECT_EQ(info.codec, "pcm_s16le");
    EXPECT_EQ(info.sampleRate, 16000);
    EXPECT_EQ(info.channels, 1);

    const auto wav = WavFile::read(path);
    ASSERT_TRUE(wav.ok()) << wav.error().description.toStdString();
    EXPECT_NEAR(wav.value().durationSeconds(), 2.0, 0.1);
    const std::vector<float> samples = wav.value().floatSamples();
    for (int tone : tones)
        EXPECT_GT(MediaTools::toneStrength(samples, tone), 0.05) << tone << " Hz missing from the mix";
    // No input holds 1700 Hz, so this is the control: noise or distortion would give strength here
    // as well and make the checks above meaningless.
    EXPECT_LT(MediaTools::toneStrength(samples, 1700), 0.01);
}

// Equal neighbours are allowed, a step back is not, and the last report has to be exactly 1.
void expectProgressRisesToOne(const std::vector<float>& progress)
{
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_GE(progress.front(), 0.0f);
    EXPECT_EQ(progress.back(), 1.0f);
}

TEST_F(AudioConversionTest, ConvertsMediaToPcm16kMonoMixingEveryAudioTrack)
{
    struct Case {
        const char* input;
        bool ffmpeg;
        std::vector<int> tones;
    };
    const Case cases[] = {
        {"tone.wav", true, {440}},
        {"tone.mp3", true, {440}},
        {"two.mkv", true, {440, 1000}},
        {"three.mkv", true, {440, 1000, 2500}},
        {"tone.wav", false, {440}},
        {"tone.mp3", false, {440}},
        // The platform media reader decodes the default audio stream only.
        {"three.mkv", false, {440}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.input) + (c.ffmpeg ? " through ffmpeg" : " through the media reader"));
        const QString output = outPath(QString(c.input) + ".wav");
        // The converter decides on its route by itself; a case only chooses the one that can or
        // can't find ffmpeg.
        const Outcome outcome = convert(c.ffmpeg ? withFFmpeg : withoutFFmpeg, mediaPath(c.input), output);
        ASSERT_FALSE(outcome.error) << outcome.error->errorDescription().toStdString();
        EXPECT_EQ(outcome.completions, 1);
        expectConvertedWav(output, c.tones);
        expectProgressRisesToOne(outcome.progress);
    }
}

TEST_F(AudioConversionTest, AwkwardFileNamesAreNeverReadAsOptionsOrProtocols)
{
    const QString names[] = {"with space.mp3", "it's \"quoted\".mp3", "-leading dash.mp3", "a:b.mp3", "http:x.mp3"};
    for (const QString& name : names) {
        for (bool ffmpeg : {true, false}) {
            SCOPED_TRACE(name.toStdString() + (ffmpeg ? " through ffmpeg" : " through the media reader"));
            const QString input = outPath(name);
            // The same name serves both routes, and QFile::copy refuses to overwrite, so the copy
            // from the first route has to go.
            QFile::remove(input);
            ASSERT_TRUE(QFile::copy(mediaPath("tone.mp3"), input));
            // The output name begins with a dash and carries the awkward part as well, so both
            // ends of the conversion are tried.
            const QString output = outPath("-out " + name + ".wav");
            const Outcome outcome = convert(ffmpeg ? withFFmpeg : withoutFFmpeg, input, output);
            ASSERT_FALSE(outcome.error) << outcome.error->errorDescription().toStdString();
            expectConvertedWav(output, {440});
        }
    }
}

TEST_F(AudioConversionTest, ReplacesAnOldOutputAndCreatesMissingFolders)
{
    const QString stale = outPath("stale.wav");
    QFile file(stale);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Much larger than the new result, so bytes left over from the old file would show in its
    // size.
    file.write(QByteArray(512 * 1024, '\x7f'));
    file.close();
    ASSERT_FALSE(convert(withFFmpeg, mediaPath("tone.mp3"), stale).error);
    expectConvertedWav(stale, {440});
    // Two seconds at 16000 samples of two bytes are 64000 bytes. With the header that stays below
    // 70000, whereas the old file had 524288.
    EXPECT_LT(QFileInfo(stale).size(), 70000);

    // Neither "audio" nor "deeper" exists yet, so the converter has to make the whole path.
    const QString nested = outPath("audio/deeper/job-audio.wav");
    ASSERT_FALSE(convert(withFFmpeg, mediaPath("tone.wav"), nested).error);
    expectConvertedWav(nested, {440});
}

// A failed conversion names why in words a user can act on: no sound, not media, nothing in the file.
TEST_F(AudioConversionTest, FFmpegFailureSaysWhyCarriesItsOutputAndLeavesNoFile)
{
    const QString output = outPath("job-audio.wav");
    const QString empty = outPath("empty.mp3");
    // Opening for writing is enough to create a file of zero bytes.
    QFile(empty).open(QIODevice::WriteOnly);
    struct Case {
        QString input;
        QString why;
    };
    const Case cases[] = {
        {mediaPath("silent.mkv"), "Failed to extract audio track: it holds no sound: none of its streams is audio"},
        {mediaPath("garbage.mp3"), "Failed to extract audio track: not a media file: ffmpeg finds no audio or video in it"},
        {empty, "Failed to extract audio track: the file is empty"},
        {mediaPath("missing.mp3"), "Failed to extract audio track. Either no audio track found or unsupported format. "
                                   "Error code: %1"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.input.toStdString());
        // Each case starts with an older result in place. A failed run must remove it, or it could
        // be taken for the new conversion.
        QFile old(output);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an earlier, complete conversion");
        old.close();

        const Outcome outcome = convert(withFFmpeg, test.input, output);
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->kind(), ConversionError::Kind::conversionFailed);
        const AppError& cause = *outcome.error->underlying();
        EXPECT_EQ(cause.domain, "AudioConversionService");
        EXPECT_NE(cause.code, 0);
        EXPECT_EQ(outcome.error->errorDescription(), QString(test.why).replace("%1", QString::number(cause.code)));
        // The tool's own output has to come along with the error, and naming the input shows that
        // it belongs to this run.
        EXPECT_TRUE(cause.userInfo["FFmpegOutput"].toString().contains(test.input));
        // Only the empty input made above may remain in the folder.
        EXPECT_EQ(filesLeft(), QStringList{"empty.mp3"});
    }
}

TEST_F(AudioConversionTest, MediaReaderReportsWhatItCannotConvert)
{
    struct Case {
        const char* input;
        ConversionError::Kind kind;
    };
    // A file that is there but gives no audio is an unsupported format; a file that can't be
    // opened is a failed conversion.
    const Case cases[] = {
        {"silent.mkv", ConversionError::Kind::unsupportedFormat},
        {"garbage.mp3", ConversionError::Kind::unsupportedFormat},
        {"missing.mp3", ConversionError::Kind::conversionFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const Outcome outcome = convert(withoutFFmpeg, mediaPath(c.input), outPath("job-audio.wav"));
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->kind(), c.kind);
        EXPECT_FALSE(outcome.error->errorDescription().isEmpty());
        EXPECT_EQ(filesLeft(), QStringList());
    }
}

TEST_F(AudioConversionTest, CancelledConversionCompletesOnceAndLeavesNoFile)
{
    for (bool ffmpeg : {true, false}) {
        SCOPED_TRACE(ffmpeg ? "ffmpeg" : "media reader");
        auto outcome = std::make_shared<Outcome>();
        // A QPointer, because the conversion deletes itself when it is done and the test needs to
        // see that happen.
        QPointer<AudioConversion> conversion = (ffmpeg ? withFFmpeg : withoutFFmpeg)
            .convertToWav(mediaPath("three.mkv"), outPath("job-audio.wav"), {},
                          [outcome](const std::optional<ConversionError>& error) {
                              ++outcome->completions;
                              outcome->error = error;
                          });
        ASSERT_TRUE(conversion);
        conversion->cancel();
        // The second call must change nothing, neither completing again nor touching an object
        // that the first call has already deleted.
        conversion->cancel();
        // Waits for the deletion as well as the completion, so a second completion on the way out
        // would still be counted.
        ASSERT_TRUE(MediaTools::waitUntil([&] { return outcome->completions > 0 && !conversion; }));
        EXPECT_EQ(outcome->completions, 1);
        ASSERT_TRUE(outcome->error);
        EXPECT_EQ(outcome->error->kind(), ConversionError::Kind::cancelled);
        EXPECT_EQ(filesLeft(), QStringList());
    }
}

TEST_F(AudioConversionTest, CancellingFromAProgressReportStopsTheRun)
{
    for (bool ffmpeg : {true, false}) {
        SCOPED_TRACE(ffmpeg ? "ffmpeg" : "media reader");
        auto outcome = std::make_shared<Outcome>();
        // The progress callback is built before convertToWav returns the conversion it should
        // cancel. Both sides therefore share this holder, which is filled by the assignment and
        // becomes null if the conversion is deleted.
        auto conversion = std::make_shared<QPointer<AudioConversion>>();
        *conversion = (ffmpeg ? withFFmpeg : withoutFFmpeg)
            .convertToWav(
                mediaPath("long.flac"), outPath("job-audio.wav"),
                [outcome, conversion](float value) {
                    outcome->progress.push_back(value);
                    if (*conversion)
                        (*conversion)->cancel();
                },
                [outcome](const std::optional<ConversionError>& error) {
                    ++outcome->completions;
                    outcome->error = error;
                });
        ASSERT_TRUE(MediaTools::waitUntil([&] { return outcome->completions > 0; }));
        // The first report cancels, and none may follow it, even if more data was already decoded.
        EXPECT_EQ(outcome->progress.size(), 1u);
        ASSERT_TRUE(outcome->error);
        EXPECT_EQ(outcome->error->kind(), ConversionError::Kind::cancelled);
        EXPECT_EQ(filesLeft(), QStringList());
    }
}

TEST_F(AudioConversionTest, FFmpegSupportIsCheckedOnceWithTheVersionOption)
{
    QTemporaryDir tools;
    struct Case {
        QString path;
        bool supported;
    };
    // Besides a working and a missing tool there is one that runs but exits with 1, and one whose
    // bytes are no program, so that it can't be started at all.
    const Case cases[] = {
        {FFmpegLocator::locate(), true},
        {missingFFmpeg(), false},
        {writeTool(tools, "failing", "#!/bin/sh\nexit 1\n"), false},
        {writeTool(tools, "foreign", QByteArray(64, '\x01')), false},
    };
    for (bool background : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.path.toStdString() + (background ? " checked in the background" : ""));
            // Each case needs a new converter, since the first answer is kept.
            AudioConverter converter([path = c.path] { return path; });
            if (background)
                converter.checkFFmpegSupportInBackground();
            // Asking directly must give the same answer whether or not a background check was
            // begun before.
            EXPECT_EQ(converter.checkFFmpegSupport(), c.supported);
        }
    }

    // A tool that appears after the first check is not used before the process restarts.
    QString path = missingFFmpeg();
    // The locator reads the variable by reference, so the test can make ffmpeg appear later.
    AudioConverter converter([&path] { return path; });
    EXPECT_FALSE(converter.checkFFmpegSupport());
    path = FFmpegLocator::locate();
    EXPECT_FALSE(converter.checkFFmpegSupport());
}

TEST_F(AudioConversionTest, TheBackgroundCheckRunsOnceAndNeverInAConversion)
{
    // An ffmpeg that records its runs, and answers "-version" only once the gate file exists.
    QTemporaryDir tools;
    const QString runs = tools.filePath("runs");
    const QString gate = tools.filePath("gate");
    // Each run first notes its first argument. A "-version" run then looks for the gate 400 times,
    // 0.05 seconds apart, so it gives up with a failure after about 20 seconds. Other runs hand
    // over to the real ffmpeg with all their arguments.
    const QString script = QString("#!/bin/bash\n"
                                   "echo \"$1\" >> '%1'\n"
                                   "if [ \"$1\" = -version ]; then\n"
                                   "  for i in $(seq 400); do [ -e '%2' ] && exit 0; sleep 0.05; done\n"
                                   "  exit 1\n"
                                   "fi\n"
                                   "exec '%3' \"$@\"\n")
                               .arg(runs, gate, FFmpegLocator::locate());
    const QString fake = writeTool(tools, "ffmpeg", script.toUtf8());
    const auto recordedRuns = [&] {
        QFile file(runs);
        return file.open(QIODevice::ReadOnly) ? QString(file.readAll()).split('\n', Qt::SkipEmptyParts) : QStringList();
    };

    AudioConverter converter([fake] { return fake; });
    converter.checkFFmpegSupportInBackground();
    // The second request comes while the first check is held at the gate, and it must not start
    // another one.
    converter.checkFFmpegSupportInBackground();
    // The check is under way while this thread goes on.
    ASSERT_TRUE(MediaTools::waitUntil([&] { return !recordedRuns().isEmpty(); }));
    // Lets the check succeed. Had the call above blocked this thread, the gate would have stayed
    // shut and the check would have failed.
    QFile(gate).open(QIODevice::WriteOnly);

    for (const char* input : {"tone.mp3", "tone.wav"}) {
        const Outcome outcome = convert(converter, mediaPath(input), outPath(QString(input) + ".wav"));
        ASSERT_FALSE(outcome.error) << outcome.error->errorDescription().toStdString();
    }
    const QStringList recorded = recordedRuns();
    EXPECT_EQ(recorded.count("-version"), 1);
    EXPECT_EQ(recorded.first(), "-version");
    // One "-version" run and at least one run for each of the two conversions make three.
    EXPECT_GE(recorded.size(), 3) << "the conversions did not use the checked ffmpeg";
}

TEST_F(AudioConversionTest, FFmpegRemovedAfterTheCheckFailsTheConversion)
{
    QString path = FFmpegLocator::locate();
    AudioConverter converter([&path] { return path; });
    ASSERT_TRUE(converter.checkFFmpegSupport());
    // The converter remembers that ffmpeg works but asks for its path again, so the conversion
    // meets the missing file. It must report that and not switch to the media reader without a
    // word.
    path = missingFFmpeg();
    const Outcome outcome = convert(converter, mediaPath("tone.mp3"), outPath("job-audio.wav"));
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->kind(), ConversionError::Kind::conversionFailed);
    EXPECT_EQ(outcome.error->errorDescription(), "FFmpeg not found at path: " + missingFFmpeg());
    EXPECT_EQ(filesLeft(), QStringList());
}

} // namespace

namespace {

// ffmpeg reads a pipe nobody writes to, so it runs until something ends it: here, the death of the program.
TEST_F(AudioConversionTest, FFmpegEndsWhenTheProgramRunningItIsKilled)
{
    const QString pipe = outPath("never-written.mp3");
    // Opening a pipe for reading blocks until a writer opens it too, so ffmpeg can't reach an end
    // or an error by itself.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    QProcess program;
    // The conversion runs in a separate program because the test is going to kill it, which it
    // could not do to its own process.
    program.start(CONVERSION_PROBE, {pipe, outPath("out.wav")});
    ASSERT_TRUE(program.waitForStarted());
    qint64 ffmpeg = 0;
    // Stores the id and tests it in one step, so the process that was found is the one watched
    // afterwards.
    ASSERT_TRUE(within(hangCeilingMs, [&] { return (ffmpeg = ffmpegChildMentioning(program.processId(), pipe)) != 0; }));
    // Waiting for the pipe's writer means ffmpeg is past its start-up, where it ignores SIGPIPE from then on.
    ASSERT_TRUE(within(hangCeilingMs, [&] { return procFile(ffmpeg, "wchan") == "wait_for_partner"; }));

    ::kill(pid_t(program.processId()), SIGKILL);
    program.waitForFinished();
    const bool ended = within(hangCeilingMs, [&] { return !isAlive(ffmpeg); });
    // A process that failed to end is stopped here, or it would wait on the pipe long after the
    // test. The answer was stored first, so this kill can't turn a failure into a pass.
    if (!ended)
        ::kill(pid_t(ffmpeg), SIGKILL);
    EXPECT_TRUE(ended) << "ffmpeg " << ffmpeg << " outlived the program that started it";
}

// The first 44 bytes of a WAV that had a "LIST" chunk before its samples leave the media reader
// waiting for data that never comes.
TEST_F(AudioConversionTest, AMediaReaderThatGivesNothingFailsWhenItsWatchdogFires)
{
    // Time for the watchdog moves only through advance, so the test needn't wait out the real
    // limit.
    FakeScheduler clock;
    AudioConverter converter(&missingFFmpeg, clock);
    const QString input = outPath("header-only.wav");
    QFile header(input);
    ASSERT_TRUE(header.open(QIODevice::WriteOnly));
    // In the usual PCM layout the RIFF header takes 12 bytes and the format chunk 24, so the cut
    // at 44 falls just after the 8-byte header of "LIST" and its announced content is missing.
    header.write(WavBytes::riff(WavBytes::pcmFormat() + WavBytes::chunk("LIST", QByteArray(26, 'x'))
                                + WavBytes::chunk("data", QByteArray(32000, '\1')))
                     .left(44));
    header.close();
    ASSERT_EQ(QFileInfo(input).size(), 44);

    auto outcome = std::make_shared<Outcome>();
    converter.convertToWav(input, outPath("job-audio.wav"), {}, [outcome](const std::optional<ConversionError>& error) {
        ++outcome->completions;
        outcome->error = error;
    });
    // The reader gets a moment of real time to find nothing.
    for (QDeadlineTimer settle(1500); !settle.hasExpired() && outcome->completions == 0;)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // One second short of the limit nothing may happen yet. With the 30 seconds that the message
    // names, the clock goes to 29 here and to 30 below.
    clock.advance(DecoderConversion::stallLimit - std::chrono::seconds(1));
    // Runs callbacks that the advance may have queued, so a failure that came too early is seen by
    // the next check.
    QCoreApplication::processEvents();
    EXPECT_EQ(outcome->completions, 0) << "failed before the limit";
    clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(MediaTools::waitUntil([&] { return outcome->completions > 0; }));
    EXPECT_EQ(outcome->completions, 1);
    ASSERT_TRUE(outcome->error);
    EXPECT_EQ(outcome->error->kind(), ConversionError::Kind::conversionFailed);
    EXPECT_EQ(outcome->error->errorDescription(),
              "Could not read audio from " + input + ": the media reader gave nothing for 30 seconds");
    // The input lives in the same folder and stays; the unfinished output must be gone.
    EXPECT_EQ(filesLeft(), QStringList{"header-only.wav"});
}

} // namespace
