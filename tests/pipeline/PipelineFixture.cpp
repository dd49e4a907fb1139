/*
 * Builds the surroundings in which pipeline tests run: a store file in a temporary home, view
 * models on top of it, and media to feed them. The constructor makes the parts every test needs,
 * while the whisper.cpp catalogue and the job registry wait for the first jobList() call, so a
 * test can put jobs and models into the store beforehand. Costly media is generated once per
 * program by SharedMedia and copied into each test's home. The waiting helpers run the event loop,
 * since the pipeline reports its progress through it.
 */
#include "PipelineFixture.h"

#include "FakeScheduler.h"
#include "PrivateBus.h"
#include "SpeechFixture.h"
#include "TinyWhisperModel.h"

#include "engines/whispercpp/WhisperCppModelVM.h"
#include "model/FileUtils.h"
#include "model/SottovoxModel.h"
#include "model/TranscribeSegment.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Gives the settings view model an empty device list, so results do not depend on the machine's
// hardware.
class NoMicrophones : public AudioInputProvider {
public:
    QList<AudioDevice> audioInputs() const override { return {}; }
};

// The generated model and spoken audio, made once for the whole test program.
class SharedMedia {
public:
    static SharedMedia& get()
    {
        // Made on the first call, so a test program that needs no media does not generate any; the
        // folder is removed when the program ends.
        static SharedMedia media;
        return media;
    }

    QString model() const { return m_dir.filePath("tiny.ggml"); }
    QString speech(const QString& extension) const { return m_dir.filePath("speech." + extension); }
    QString problem() const { return m_problem; }

private:
    SharedMedia()
    {
        // A Status that tests true carries an error. Only the first problem is kept, and later
        // steps are skipped because they build on earlier ones; users of the media compare
        // problem() with an empty text.
        if (Status failed = TinyWhisperModel::write(model()))
            m_problem = failed->description;
        else if (Status unspoken = SpeechFixture::speak(speech("wav"), "Good morning. The meeting starts now.", 3.0))
            m_problem = unspoken->description;
        for (const QString extension : {"mp3", "ogg"})
            if (m_problem.isEmpty())
                if (Status failed = SpeechFixture::run("ffmpeg", {"-v", "error", "-y", "-i", speech("wav"),
                                                                  speech(extension)}))
                    m_problem = failed->description;
    }

    QTemporaryDir m_dir;
    QString m_problem;
};

} // namespace

QStringList printedBy(const std::function<void()>& work)
{
    // GoogleTest allows one capture of standard output at a time, so work must not call
    // printedBy() itself.
    testing::internal::CaptureStdout();
    work();
    return QString::fromStdString(testing::internal::GetCapturedStdout()).split('\n', Qt::SkipEmptyParts);
}

bool waitUntil(const std::function<bool()>& done, int limitMs)
{
    QDeadlineTimer deadline(limitMs);
    // The condition is tested before the deadline and before any event is handled: if it already
    // holds, the loop does not turn, and if it comes true in the last turn it still counts.
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// home is declared first because the paths here are derived from it. The disconnected bus keeps
// notifications away from the desktop unless a test assigns another one.
PipelineFixture::PipelineFixture()
    : secrets(std::make_shared<SecretFileStore>(home.dataHome() + "/Quillmark/data/secrets.json")),
      scheduler(std::make_unique<FakeScheduler>()),
      microphones(std::make_unique<NoMicrophones>()),
      notificationBus(PrivateBus::disconnected())
{
    QDir().mkpath(home.dataHome() + "/Quillmark");
    Result<std::unique_ptr<ModelContext>> opened =
        ModelContext::open(home.dataHome() + "/Quillmark/default.store", secrets);
    if (!opened) {
        ADD_FAILURE() << opened.error().description.toStdString();
        return;
    }
    context = std::move(opened.value());
    // context is declared ahead of the view models built on it, so it is destroyed after them.
    settings = std::make_unique<SystemSettingVM>(*context, *scheduler, *microphones);
    sottovox = std::make_unique<SottovoxModelVM>(*context);
    apple = std::make_unique<AppleModelVM>(*context);
    marlowave = std::make_unique<MarlowaveModelVM>(*context);
    // Their first loads run here, so they cannot replace the rows a test publishes later; tests start empty.
    QCoreApplication::processEvents();
    sottovox->setModels({});
    apple->setModels({});
    marlowave->setModels({});
    languageDetect = std::make_unique<LanguageDetectVM>();
}

PipelineFixture::~PipelineFixture()
{
    // The registry goes first, since its job view models can still point at rows that are deleted
    // next. rows holds what makeRow() made, not rows handed to the context.
    list.reset();
    qDeleteAll(rows);
}

TranscribeJob* PipelineFixture::addJob(const QString& title, const QString& mediaPath, JobStatus status,
                                       const QDateTime& created)
{
    auto* job = new TranscribeJob(JobType::audio, title, "", mediaPath);
    job->setUrl(QUrl::fromLocalFile(mediaPath));
    job->setJobStatus(status);
    job->setDateCreated(created);
    context->insert(job);
    // save() returns a Status, so false means that it succeeded.
    EXPECT_FALSE(context->save());
    // A registry that already exists has its own list of jobs, so a job added later must be
    // appended here for jobVM() to find it.
    if (list)
        list->setJobs(list->jobs() << job);
    return job;
}

TranscribeJobListVM& PipelineFixture::jobList()
{
    if (!whisperCpp) {
        whisperCpp = std::make_unique<WhisperCppModelVM>(*context, *scheduler);
        // The catalogue fills while the event loop runs; selecting a model before that would miss
        // the whisper.cpp rows.
        EXPECT_TRUE(waitUntil([&] { return !whisperCpp->models().isEmpty(); }));
    }
    if (!list)
        list = std::make_unique<TranscribeJobListVM>(*settings, *context, *sottovox, *marlowave, whisperCpp.get(),
                                                     *apple, *languageDetect, notificationBus);
    return *list;
}

void PipelineFixture::installTinyModel()
{
    ASSERT_EQ(SharedMedia::get().problem(), "");
    const Result<QString> folder = FileUtils::appSupportSubdirectory("whisper-cpp-model");
    ASSERT_TRUE(folder.ok());
    // The file's base name has to match "ggml-large-v3" in the row below. QFile::copy does not
    // overwrite, so a second call in the same test fails.
    ASSERT_TRUE(QFile::copy(SharedMedia::get().model(), folder.value() + "/ggml-large-v3.ggml"));
    auto* row = new SottovoxModel("whisper_cpp_large_v3", "Whisper Large V3", "3.1 GB", std::nullopt, "ggml-large-v3",
                                  true, QDateTime::currentDateTime(), ModelType::whisperCpp);
    // Handed to the context and saved, unlike the rows of makeRow(), so the catalogue finds it in
    // the store.
    context->insert(row);
    ASSERT_FALSE(context->save());
}

SottovoxModel* PipelineFixture::makeRow(const QString& id, const QString& name, ModelType type, bool downloaded)
{
    auto* row = new SottovoxModel(id, name, "1 MB", std::nullopt, id, downloaded, std::nullopt, type);
    rows.append(row);
    return row;
}

QString PipelineFixture::speechFile(const QString& name, const QString& extension)
{
    EXPECT_EQ(SharedMedia::get().problem(), "");
    QDir().mkpath(home.path() + "/media");
    const QString path = home.path() + "/media/" + name + "." + extension;
    // Lower case is used only to find the source, so "MP3" gives a file that keeps its upper-case
    // extension. An existing target is not overwritten: reusing a name with the same extension
    // fails the test.
    EXPECT_TRUE(QFile::copy(SharedMedia::get().speech(extension.toLower()), path));
    return path;
}

QString PipelineFixture::encodedSpeechWav(const QString& name, const QStringList& ffmpegOptions)
{
    const QString path = home.path() + "/media/" + name + ".wav";
    // The "-source" suffix keeps ffmpeg from reading and writing the same file, and this call also
    // creates the media folder that the output needs.
    const QString source = speechFile(name + "-source", "wav");
    const Status failed = SpeechFixture::run(
        "ffmpeg", QStringList{"-nostdin", "-v", "error", "-y", "-i", "file:" + source} + ffmpegOptions + QStringList{"file:" + path});
    EXPECT_FALSE(failed) << failed->description.toStdString();
    return path;
}

QString PipelineFixture::cachedWavPath(const TranscribeJob& job) const
{
    return home.dataHome() + "/Quillmark/data/audio/" + job.id() + "-audio.wav";
}

void PipelineFixture::runToEnd(TranscribeJobVM& viewModel)
{
    // Says that the run is over, not that it succeeded; callers look at the job's status for that.
    bool ended = false;
    viewModel.transcribe([&] { ended = true; });
    ASSERT_TRUE(waitUntil([&] { return ended; }));
}

int PipelineFixture::storedSegmentCount(const TranscribeJob& job)
{
    // A separate context counts what has reached the file, not what the first one still holds in
    // memory. The result -1 tells a store that cannot be opened from a job without segments.
    Result<std::unique_ptr<ModelContext>> reader =
        ModelContext::open(home.dataHome() + "/Quillmark/default.store", secrets);
    EXPECT_TRUE(reader.ok());
    if (!reader)
        return -1;
    const Result<QList<TranscribeSegment*>> segments = reader.value()->fetchAll<TranscribeSegment>();
    int count = 0;
    // Jobs are compared by id because this context has loaded job objects of its own, so pointers
    // would not match.
    for (const TranscribeSegment* segment : segments.value())
        if (segment->job() && segment->job()->id() == job.id())
            ++count;
    return count;
}
