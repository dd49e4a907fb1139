// Times the whisper.cpp runner (store writes, callbacks, model loaded per run) against a bare whisper_full
// call on the same generated model, the same 30 s of speech and the same 4 threads. Both sides load the
// model and read the audio each run, as the runner does.
// Usage: whispercpp_runner_bench [runs]   (default 5; the median of each side is compared)
#include "SpeechFixture.h"
#include "TinyWhisperModel.h"

#include "engines/whispercpp/WhisperCppAudioLoader.h"
#include "engines/whispercpp/WhisperCppDecoding.h"
#include "engines/whispercpp/WhisperCppTranscribeVM.h"
#include "model/AudioInputProvider.h"
#include "model/ModelContext.h"
#include "model/SottovoxModel.h"
#include "model/SystemSettingVM.h"
#include "model/TranscribeJob.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <whisper.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

class NoMicrophones : public AudioInputProvider {
public:
    QList<AudioDevice> audioInputs() const override { return {}; }
};

// whisper.cpp and the runner both talk on the standard streams; the figures go to the terminal only.
class Silence {
public:
    Silence() : m_out(dup(STDOUT_FILENO)), m_err(dup(STDERR_FILENO))
    {
        const int null = open("/dev/null", O_WRONLY);
        std::fflush(stdout);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        close(null);
    }
    ~Silence()
    {
        std::fflush(stdout);
        dup2(m_out, STDOUT_FILENO);
        dup2(m_err, STDERR_FILENO);
        close(m_out);
        close(m_err);
    }

private:
    int m_out;
    int m_err;
};

double bareSeconds(const QString& modelPath, const QString& audioPath)
{
    QElapsedTimer timer;
    timer.start();
    whisper_context_params contextParams = whisper_context_default_params();
    contextParams.use_gpu = false;
    contextParams.flash_attn = false; // as the bridge loads models
    whisper_context* context = whisper_init_from_file_with_params(modelPath.toUtf8().constData(), contextParams);
    Result<std::vector<float>> samples = WhisperCppAudioLoader::loadAudioFile(audioPath);
    if (!context || !samples)
        qFatal("bare whisper.cpp could not start");
    const QByteArray language = WhisperCppDecoding::languageCode(std::nullopt);
    const whisper_full_params params =
        WhisperCppDecoding::parameters(WhisperCppDecodeOptions{std::nullopt, 0.0f, "greedy", 5}, language);
    if (whisper_full(context, params, samples.value().data(), int(samples.value().size())) != 0)
        qFatal("bare whisper_full failed");
    whisper_free(context);
    return timer.nsecsElapsed() / 1e9;
}

double runnerSeconds(ModelContext& context, SystemSettingVM& settings, SottovoxModel& row, const QString& audioPath)
{
    auto* job = new TranscribeJob(JobType::audio, QStringLiteral("Bench"), QString(), audioPath);
    context.insert(job);
    WhisperCppTranscribeVM runner(context, job, &settings);
    QElapsedTimer timer;
    timer.start();
    bool done = false;
    runner.transcribe(QUrl::fromLocalFile(audioPath), &row, QStringLiteral("auto"), [&] { done = true; });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (runner.hasError() || job->segments().isEmpty())
        qFatal("runner failed: %s", qPrintable(runner.errorMessage().value_or(QString())));
    return seconds;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;

    const QString modelFile = home.filePath(QStringLiteral("tiny.ggml"));
    const QString audio = home.filePath(QStringLiteral("speech30.wav"));
    if (Status failed = TinyWhisperModel::write(modelFile))
        qFatal("model: %s", qPrintable(failed->description));
    const QString words = QStringLiteral("Speech recognition turns spoken words into text. ").repeated(12);
    if (Status failed = SpeechFixture::speak(audio, words, 30.0))
        qFatal("speech: %s", qPrintable(failed->description));

    Result<std::unique_ptr<ModelContext>> opened = ModelContext::open(home.filePath(QStringLiteral("bench.store")));
    if (!opened)
        qFatal("store: %s", qPrintable(opened.error().description));
    ModelContext& context = *opened.value();
    NoMicrophones microphones;
    SystemSettingVM settings(context, Scheduler::system(), microphones);
    settings.setUseGPUWhisperCpp(false);
    SottovoxModel row(QStringLiteral("whisper_cpp_bench"), QStringLiteral("Bench"), QStringLiteral("8 MB"), std::nullopt,
                      QStringLiteral("ggml-bench"), true, std::nullopt, ModelType::whisperCpp);
    const QString installed = *WhisperCppTranscribeVM::whisperCppModelPath(row);
    QFile::copy(modelFile, installed);

    std::vector<double> bare;
    std::vector<double> runner;
    {
        Silence quiet;
        bareSeconds(installed, audio); // warm the page cache and the thread pools once
        for (int i = 0; i < runs; ++i) {
            bare.push_back(bareSeconds(installed, audio));
            runner.push_back(runnerSeconds(context, settings, row, audio));
        }
    }
    const double bareMedian = median(bare);
    const double runnerMedian = median(runner);
    std::printf("30 s of speech, tiny model, %d threads, median of %d runs\n", WhisperCppDecoding::threadCount, runs);
    std::printf("bare whisper_full : %.3f s\n", bareMedian);
    std::printf("runner            : %.3f s\n", runnerMedian);
    std::printf("ratio             : %.3f (runner overhead %+.1f%%, goal under 3%%)\n", runnerMedian / bareMedian,
                (runnerMedian / bareMedian - 1.0) * 100.0);
    return 0;
}
