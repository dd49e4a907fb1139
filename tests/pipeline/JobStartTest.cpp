/*
 * Follows a job from its media file to its final state, using real audio files and a real store
 * from PipelineFixture. Some tests call only the WAV step through prepare(), with watch()
 * recording what the view model published meanwhile. Others start the whole run with runToEnd()
 * and then look at the printed lines, the cached WAV, the job's status and error, and the stored
 * segments. A run needs a selected model row and language on the view model first; leaving one out
 * is itself a tested failure.
 */
#include "PipelineFixture.h"
#include "WavBytes.h"

#include "model/TranscribeSegment.h"
#include "model/WavHeader.h"
#include "model/TranscribeWord.h"
#include "pipeline/WavFile.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class JobStartTest : public PipelineFixture {
protected:
    // The conversion state a view model published, one entry per change.
    struct Published {
        bool everConverting = false;
        QList<float> progress;
    };

    // Call this before the work starts, or early changes are missed. The connection keeps a plain
    // pointer to the returned object, so that object has to live as long as the view model may
    // still emit changed.
    std::unique_ptr<Published> watch(TranscribeJobVM& viewModel)
    {
        auto published = std::make_unique<Published>();
        QObject::connect(&viewModel, &TranscribeJobVM::changed, &viewModel, [&viewModel, p = published.get()] {
            p->everConverting = p->everConverting || viewModel.isConverting();
            // The signal also fires for other state, so a repeated value is dropped: 0, 0, 0.5,
            // 0.5, 1 is kept as 0, 0.5, 1. A fall in progress still gets its own entry, which the
            // rising-progress check relies on.
            if (p->progress.isEmpty() || p->progress.last() != viewModel.conversionProgress())
                p->progress.append(viewModel.conversionProgress());
        });
        return published;
    }

    // Prepares output from input and waits for the completion.
    std::optional<ConversionError> prepare(TranscribeJobVM& viewModel, const QString& input, const QString& output)
    {
        // The outer optional tells whether the completion was called, the inner one whether it
        // brought an error.
        std::optional<std::optional<ConversionError>> outcome;
        viewModel.prepareWavFile(input, output, [&](const std::optional<ConversionError>& error) { outcome = error; });
        EXPECT_TRUE(waitUntil([&] { return outcome.has_value(); }));
        // If the wait ran out, the caller gets a cancelled error, so a completion that never came
        // cannot pass for success.
        return outcome.value_or(ConversionError::cancelled());
    }

    static void write(const QString& path, const QByteArray& bytes)
    {
        // The folder of a cached WAV may not exist yet, and QFile does not create it.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        // A fatal assertion leaves only this helper, not the test that called it.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    static QByteArray read(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // A job ready to start with a model row whose engine this system lacks, so its run ends at dispatch.
    TranscribeJobVM& startableJob(const QString& media)
    {
        TranscribeJob* job = addJob("Talk", media, JobStatus::pending);
        TranscribeJobVM& viewModel = jobVM(job);
        viewModel.setSelectedModel(makeRow("base", "Base", ModelType::whisper, true));
        viewModel.setSelectedLanguage(LanguageOption{"en", "English", "", {}});
        return viewModel;
    }
};

} // namespace

// Calls prepareWavFile directly because it has to look at the outcome before any event is
// processed, which prepare() would hide.
TEST_F(JobStartTest, AWavInputInAnyCaseIsCopiedOverAStaleFileWithoutConverting)
{
    const QString input = speechFile("talk", "WAV");
    TranscribeJobVM& viewModel = jobVM(addJob("Talk", input, JobStatus::pending));
    const QString output = cachedWavPath(*viewModel.transcribeJob());
    // The old content must be replaced: a copy that refuses to overwrite an existing file would
    // leave these bytes in place.
    write(output, "stale");
    const auto published = watch(viewModel);

    std::optional<std::optional<ConversionError>> outcome;
    viewModel.prepareWavFile(input, output, [&](const std::optional<ConversionError>& error) { outcome = error; });
    EXPECT_FALSE(outcome.has_value()) << "the copy finished before the GUI thread went back to its events";
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }));
    EXPECT_FALSE(outcome->has_value());
    EXPECT_EQ(read(output), read(input));
    EXPECT_FALSE(published->everConverting);
    EXPECT_TRUE(viewModel.isCompleted());
    // Progress reaches 1 although no conversion was ever published.
    EXPECT_EQ(viewModel.conversionProgress(), 1.0f);
}

TEST_F(JobStartTest, OtherMediaIsConvertedTo16kMonoWithRisingProgress)
{
    for (const QString extension : {"mp3", "ogg"}) {
        SCOPED_TRACE(extension.toStdString());
        const QString input = speechFile("talk-" + extension, extension);
        TranscribeJobVM& viewModel = jobVM(addJob("Talk", input, JobStatus::pending));
        const auto published = watch(viewModel);
        const QString output = cachedWavPath(*viewModel.transcribeJob());

        EXPECT_FALSE(prepare(viewModel, input, output).has_value());
        EXPECT_TRUE(published->everConverting);
        EXPECT_FALSE(viewModel.isConverting());
        EXPECT_TRUE(viewModel.isCompleted());
        // Equal neighbours were already dropped while recording, so a sorted list means that
        // progress never went back.
        EXPECT_TRUE(std::is_sorted(published->progress.cbegin(), published->progress.cend()));
        // The list has an entry as soon as changed fired once, since the first change is always
        // recorded.
        EXPECT_EQ(published->progress.last(), 1.0f);
        const Result<WavFile> wav = WavFile::read(output);
        ASSERT_TRUE(wav.ok());
        EXPECT_EQ(wav.value().sampleRate(), 16000);
        EXPECT_EQ(wav.value().channels(), 1);
        EXPECT_EQ(wav.value().bitsPerSample(), 16);
        EXPECT_NEAR(wav.value().durationSeconds(), 3.0, 0.1);
    }
}

// One view model goes through a failed conversion, a good conversion, a good copy and a failed
// copy. The order matters, because the checks are about what the previous step left behind.
TEST_F(JobStartTest, FailuresArePublishedAndOnlyACopyClearsTheErrorFlag)
{
    const QString broken = home.path() + "/broken.mp3";
    write(broken, "this is not audio");
    TranscribeJobVM& viewModel = jobVM(addJob("Talk", broken, JobStatus::pending));
    const QString output = cachedWavPath(*viewModel.transcribeJob());

    const std::optional<ConversionError> failed = prepare(viewModel, broken, output);
    ASSERT_TRUE(failed.has_value());
    EXPECT_TRUE(viewModel.hasError());
    EXPECT_EQ(viewModel.errorMessage(), failed->errorDescription());
    EXPECT_FALSE(viewModel.isConverting());

    EXPECT_FALSE(prepare(viewModel, speechFile("talk", "mp3"), output).has_value());
    EXPECT_TRUE(viewModel.isCompleted());
    // A good conversion completes the job but leaves the flag from the earlier failure set.
    EXPECT_TRUE(viewModel.hasError());

    // The copy path resets both the flag and the message.
    EXPECT_FALSE(prepare(viewModel, speechFile("talk", "wav"), output).has_value());
    EXPECT_FALSE(viewModel.hasError());
    EXPECT_FALSE(viewModel.errorMessage().has_value());

    // A plain file stands where the output's folder would have to be, so the copy cannot create
    // its target.
    write(home.path() + "/not-a-folder", "file");
    const std::optional<ConversionError> copyFailed =
        prepare(viewModel, speechFile("again", "wav"), home.path() + "/not-a-folder/out.wav");
    ASSERT_TRUE(copyFailed.has_value());
    EXPECT_EQ(copyFailed->kind(), ConversionError::Kind::conversionFailed);
    EXPECT_TRUE(viewModel.hasError());
    EXPECT_TRUE(viewModel.errorMessage()->startsWith("Failed to copy WAV file: ")) << viewModel.errorMessage()->toStdString();
    // The earlier steps had brought progress to 1; a failed copy puts it back to 0.
    EXPECT_EQ(viewModel.conversionProgress(), 0.0f);
}

TEST_F(JobStartTest, OnlyAWholeCachedWavInTheEnginesFormatIsReused)
{
    const QByteArray whole = read(speechFile("whole", "wav"));
    struct Case {
        const char* name;
        QByteArray cached;
        bool reused;
    };
    // The half file keeps a header that promises more samples than follow, so reading the header
    // alone is not enough to accept it. The 44 bytes are the length of a plain PCM header: 12 for
    // RIFF, 24 for the format chunk and 8 for the start of the data chunk.
    const Case cases[] = {
        {"whole", whole, true},
        {"cut off after the header was written", whole.left(whole.size() / 2), false},
        {"header only", whole.left(44), false},
        {"not a WAV", "x", false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The media is an MP3, so a rejected cache file has to be converted again and the printed
        // line tells the two ways apart.
        TranscribeJobVM& viewModel = startableJob(speechFile(QString("talk-") + c.name, "mp3"));
        const QString cached = cachedWavPath(*viewModel.transcribeJob());
        write(cached, c.cached);

        const QStringList lines = printedBy([&] { runToEnd(viewModel); });
        const QString expected = c.reused ? "Reusing existing wav file at " : "Converting input to wav...";
        EXPECT_TRUE(std::any_of(lines.cbegin(), lines.cend(), [&](const QString& l) { return l.startsWith(expected); }))
            << lines.join('\n').toStdString();
        // Reused or rebuilt, the cached file must end up whole, so a damaged one has to be
        // overwritten.
        const Result<WavFile> wav = WavFile::read(cached);
        ASSERT_TRUE(wav.ok()) << wav.error().description.toStdString();
        EXPECT_NEAR(wav.value().durationSeconds(), 3.0, 0.1);
    }
}

// The header decides, not the name: other encodings, rates and layouts, and other files named ".wav", are
// converted; a header no real file could have fails before any tool runs.
TEST_F(JobStartTest, OnlyAWholeSixteenKilohertzMonoWavIsCopiedAndEveryOtherWavIsConverted)
{
    struct Case {
        const char* name;
        QStringList encode; // ffmpeg output options
    };
    // The first three differ from the wanted format in their sample encoding, the fourth in rate
    // and channels, and the last is no WAV at all under a WAV name.
    const Case cases[] = {
        {"mu-law", {"-acodec", "pcm_mulaw", "-f", "wav"}},
        {"IMA ADPCM", {"-acodec", "adpcm_ima_wav", "-f", "wav"}},
        {"24-bit", {"-acodec", "pcm_s24le", "-f", "wav"}},
        {"48 kHz stereo", {"-ar", "48000", "-ac", "2", "-f", "wav"}},
        {"MP3 named .wav", {"-f", "mp3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString input = encodedSpeechWav(c.name, c.encode);
        TranscribeJobVM& viewModel = jobVM(addJob("Talk", input, JobStatus::pending));
        const QString output = cachedWavPath(*viewModel.transcribeJob());
        const auto published = watch(viewModel);

        const std::optional<ConversionError> failed = prepare(viewModel, input, output);
        ASSERT_FALSE(failed.has_value()) << failed->errorDescription().toStdString();
        // A plain copy would leave this false, so it proves which way was taken.
        EXPECT_TRUE(published->everConverting);
        const Result<WavFile> wav = WavFile::read(output);
        ASSERT_TRUE(wav.ok()) << wav.error().description.toStdString();
        EXPECT_EQ(wav.value().sampleRate(), 16000);
        EXPECT_EQ(wav.value().channels(), 1);
        EXPECT_EQ(wav.value().bitsPerSample(), 16);
        EXPECT_NEAR(wav.value().durationSeconds(), 3.0, 0.1);
    }

    // 65535 is the largest number the 16-bit channel field can hold. The data chunk is there as
    // well, so the refusal comes from the channel count.
    const QString impossible = home.path() + "/media/channels.wav";
    write(impossible, WavBytes::riff(WavBytes::format(1, 65535, 16000, 16) + WavBytes::chunk("data", QByteArray(64000, 1))));
    TranscribeJobVM& viewModel = jobVM(addJob("Talk", impossible, JobStatus::pending));
    const auto published = watch(viewModel);
    const std::optional<ConversionError> failed = prepare(viewModel, impossible, cachedWavPath(*viewModel.transcribeJob()));
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->errorDescription(), "Cannot read " + impossible + ": its header claims 65535 channels");
    EXPECT_EQ(viewModel.errorMessage(), failed->errorDescription());
    // Neither a published conversion nor an output file: the header was refused before the
    // converter started.
    EXPECT_FALSE(published->everConverting);
    EXPECT_FALSE(QFile::exists(cachedWavPath(*viewModel.transcribeJob())));
}

// The old transcript goes once the run has its own; a run that fails before writing anything keeps it.
TEST_F(JobStartTest, ARunReplacesOldSegmentsOnlyWithItsOwnAndRecordsItsChoice)
{
    const struct {
        const char* name;
        QString rowId;
        ModelType type;
        JobStatus status;
        bool oldKept;
    } cases[] = {
        {"fails before writing a segment", "base", ModelType::whisper, JobStatus::failed, true},
        {"completes on platform speech", "apple_on_device", ModelType::apple, JobStatus::completed, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TranscribeJob* job = addJob("Talk", speechFile(QString("talk-") + c.rowId, "wav"), JobStatus::pending);
        TranscribeJobVM& viewModel = jobVM(job);
        viewModel.setSelectedModel(makeRow(c.rowId, "Row " + c.rowId, c.type, true));
        viewModel.setSelectedLanguage(LanguageOption{"en", "English", "", {}});
        // These differ from the selection above, so the checks at the end can tell that the run
        // wrote its own choice into the job.
        job->setModel(QString("Whisper Large V3"));
        job->setLanguage(QString("de"));
        auto* old = new TranscribeSegment("old words", job, 0, 1, 1, 0);
        new TranscribeWord(old, 0, 1, " old", 0.5f, 1);
        // The old transcript must be in the store before the run, or there would be nothing for
        // the run to keep or replace.
        ASSERT_FALSE(context->save());

        const QStringList lines = printedBy([&] { runToEnd(viewModel); });

        EXPECT_EQ(job->jobStatus(), c.status);
        // A second context on the same store file shows what was really saved, not the objects
        // that the run changed in memory.
        Result<std::unique_ptr<ModelContext>> reader =
            ModelContext::open(home.dataHome() + "/Quillmark/default.store", secrets);
        ASSERT_TRUE(reader.ok());
        QStringList texts;
        // The store also holds the segments of the previous case, so they are filtered by job id.
        // A segment may have no job.
        for (TranscribeSegment* segment : reader.value()->fetchAll<TranscribeSegment>().value())
            if (segment->job() && segment->job()->id() == job->id())
                texts << segment->text();
        const QList<TranscribeWord*> words = reader.value()->fetchAll<TranscribeWord>().value();
        // Words are checked apart from segments, since a kept segment could still have lost its
        // words.
        const bool oldWordStored = std::any_of(words.cbegin(), words.cend(), [&](const TranscribeWord* word) {
            return word->word() == " old" && word->segment() && word->segment()->job()
                   && word->segment()->job()->id() == job->id();
        });
        EXPECT_EQ(texts.contains("old words"), c.oldKept) << texts.join("|").toStdString();
        EXPECT_EQ(oldWordStored, c.oldKept);
        // New segments are those beyond the kept old one. The failed run keeps 1, and 1 > 1 is
        // false, as expected; the completed run keeps none, so a single segment is enough for
        // true.
        EXPECT_EQ(texts.size() > (c.oldKept ? 1 : 0), c.status == JobStatus::completed) << texts.join("|").toStdString();
        // The job records the row's display name, not its id.
        EXPECT_EQ(job->model(), "Row " + c.rowId);
        EXPECT_EQ(job->language(), QString("en"));
        // A run prints the URLs of its media and of the cached WAV, even when it fails later on.
        EXPECT_TRUE(lines.contains(QUrl::fromLocalFile(job->urlStr()).toString()));
        EXPECT_TRUE(lines.contains(QUrl::fromLocalFile(cachedWavPath(*job)).toString()));
    }
}

TEST_F(JobStartTest, StartingWaitsForTheRunningJobAndNeverRunsAJobTwice)
{
    // This job only has the running status; no work is behind it. The status in itself must hold
    // back the other job.
    TranscribeJob* busy = addJob("Busy", speechFile("busy", "wav"), JobStatus::running);
    TranscribeJobVM& other = startableJob(speechFile("other", "wav"));
    EXPECT_TRUE(printedBy([&] { runToEnd(other); }).isEmpty());
    // The held-back job is queued, not failed, and the empty output shows that its run never
    // began.
    EXPECT_EQ(other.transcribeJob()->jobStatus(), JobStatus::queued);

    // Model and language are set so that the running status is the one reason left for not
    // starting.
    TranscribeJobVM& running = jobVM(busy);
    running.setSelectedModel(makeRow("base", "Base", ModelType::whisper, true));
    running.setSelectedLanguage(LanguageOption{"en", "English", "", {}});
    EXPECT_TRUE(printedBy([&] { runToEnd(running); }).isEmpty());
    EXPECT_EQ(busy->jobStatus(), JobStatus::running);
    // A second start would have prepared this WAV.
    EXPECT_FALSE(QFile::exists(cachedWavPath(*busy)));
}

// Every way a run can fail leaves its reason in the job, where the job list can show it.
TEST_F(JobStartTest, EveryFailedRunLeavesItsReasonInTheJob)
{
    enum class Media { speech, gone, garbage };
    struct Case {
        const char* name;
        std::optional<ModelType> type;
        bool language;
        Media media;
        // Compared as a prefix, since several messages go on with a path or details. The empty one
        // matches anything, so that case rests on the check that the reason is not blank.
        QString errorMsg;
    };
    const Case cases[] = {
        {"media gone", ModelType::whisperCpp, true, Media::gone, "Media file not found: "},
        {"no model selected", std::nullopt, true, Media::speech, "No model selected"},
        {"no language selected", ModelType::whisperCpp, false, Media::speech, "No target language selected"},
        // The converter's own words, whatever they are.
        {"media that cannot be converted", ModelType::whisperCpp, true, Media::garbage, ""},
        {"whisper.cpp model missing", ModelType::whisperCpp, true, Media::speech, "Failed to set up Whisper.cpp: "},
        {"Sottovox row never downloaded", ModelType::whisper, true, Media::speech,
         "Transcription failed: Model folder is not set."},
        {"Parakeet row naming no Parakeet model", ModelType::marlowave, true, Media::speech, "Model not initialized."},
        {"unknown engine", ModelType::vantreel, true, Media::speech,
         "No transcription engine for model \"Row\" (type \"vantreel\")"},
    };
    int count = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A name of its own for the media in each case, so that no case meets files left by
        // another.
        const QString name = QString("talk-%1").arg(++count);
        const QString media = c.media == Media::garbage ? home.path() + "/media/" + name + ".mp3" : speechFile(name, "wav");
        if (c.media == Media::garbage)
            write(media, QByteArray(4096, 'x'));
        TranscribeJob* job = addJob("Talk", media, JobStatus::queued);
        // A left-over reason must be replaced by the new one, neither kept nor extended.
        job->setErrorMsg("an old failure");
        // The file is made first and removed once the job refers to it, so the job has a
        // well-formed path to nothing.
        if (c.media == Media::gone)
            QFile::remove(media);
        TranscribeJobVM& viewModel = jobVM(job);
        if (c.type)
            viewModel.setSelectedModel(makeRow("row", "Row", *c.type, true));
        if (c.language)
            viewModel.setSelectedLanguage(LanguageOption{"en", "English", "", {}});

        printedBy([&] { runToEnd(viewModel); });
        EXPECT_EQ(job->jobStatus(), JobStatus::failed);
        ASSERT_TRUE(job->errorMsg().has_value());
        EXPECT_FALSE(job->errorMsg()->trimmed().isEmpty());
        EXPECT_TRUE(job->errorMsg()->startsWith(c.errorMsg)) << job->errorMsg()->toStdString();
        EXPECT_FALSE(job->errorMsg()->contains("an old failure"));
    }
}

// Opening a named pipe waits for a writer, which froze the window: a pipe given as media is refused
// before anything opens it. A writer standing by sees any reader that does, and lets it go on.
TEST_F(JobStartTest, ANamedPipeAsMediaIsRefusedWithoutBeingOpened)
{
    using namespace std::chrono_literals;
    QDir().mkpath(home.path() + "/media");
    const QByteArray pipe = QFile::encodeName(home.path() + "/media/talk.wav");
    // The folder must exist before this, as mkfifo creates only the pipe.
    ASSERT_EQ(mkfifo(pipe.constData(), 0600), 0);
    // Both flags are shared between the test's thread and the writer, hence atomic.
    std::atomic<bool> stop = false;
    std::atomic<bool> opened = false;
    std::thread writer([&] {
        while (!stop) {
            // Opening a pipe for writing with O_NONBLOCK fails while no reader has it open. A
            // valid descriptor therefore proves that someone opened the pipe to read.
            const int fd = ::open(pipe.constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                opened = true;
                ::close(fd);
            }
            // A reader blocked in open() stays there until a writer comes, so trying every few
            // milliseconds is enough to notice it.
            std::this_thread::sleep_for(5ms);
        }
    });
    TranscribeJob* job = addJob("Pipe", QFile::decodeName(pipe), JobStatus::queued);
    TranscribeJobVM& viewModel = jobVM(job);
    viewModel.setSelectedModel(makeRow("row", "Row", ModelType::whisperCpp, true));
    viewModel.setSelectedLanguage(LanguageOption{"en", "English", "", {}});
    printedBy([&] { runToEnd(viewModel); });
    // The header reader is tried on its own as well, while the writer still runs and could release
    // it if it did block.
    const Result<WavHeader> header = WavHeader::read(QFile::decodeName(pipe));
    // Stop and join come before the assertions: ASSERT_FALSE may leave the test, and destroying a
    // thread that is still joinable ends the whole program.
    stop = true;
    writer.join();

    EXPECT_FALSE(opened) << "the pipe was opened";
    EXPECT_EQ(job->jobStatus(), JobStatus::failed);
    EXPECT_TRUE(job->errorMsg().value_or("").startsWith("The media is not a regular file")) << job->errorMsg().value_or("").toStdString();
    ASSERT_FALSE(header);
    EXPECT_TRUE(header.error().description.contains("not a regular file"));
}

// The platform speech row runs on the system's speech models: a job in a language they cover completes with
// segments in the store, one in a language without models fails with the set-up reason.
TEST_F(JobStartTest, APlatformSpeechJobRunsOnTheInstalledSpeechModels)
{
    // A missing errorMsg means that the job must end without any reason, not that the reason is
    // left unchecked.
    const struct {
        const char* language;
        JobStatus status;
        std::optional<QString> errorMsg;
    } cases[] = {
        {"en", JobStatus::completed, std::nullopt},
        {"ru", JobStatus::failed, "Failed to set up PocketSphinx: Language 'ru' is not supported by PocketSphinx."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        TranscribeJob* job = addJob("Talk", speechFile(QString("platform-") + c.language, "wav"), JobStatus::queued);
        TranscribeJobVM& viewModel = jobVM(job);
        viewModel.setSelectedModel(makeRow("apple_on_device", "On-device (PocketSphinx)", ModelType::apple, true));
        viewModel.setSelectedLanguage(LanguageOption{c.language, c.language, "", {}});

        printedBy([&] { runToEnd(viewModel); });
        EXPECT_EQ(job->jobStatus(), c.status);
        EXPECT_EQ(job->errorMsg(), c.errorMsg);
        // Both sides are truth values: the completed job must have at least one stored segment and
        // the failed one none.
        EXPECT_EQ(storedSegmentCount(*job) > 0, c.status == JobStatus::completed);
    }
}
