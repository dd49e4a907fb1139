// Live text's latency: a minute of flite speech with pauses played in real time into the live pipeline, each
// word timed from the moment the audio up to its end was captured to the moment it first shows in the view
// model, tentative or committed. Reference word ends come from flite for the on-device recogniser; a
// generated model's words do not follow the audio, so their own time stamps stand in.
//   live_latency_bench ENGINE THREADS [--pulse] [--busy]   ENGINE: pocketsphinx | whispercpp | sottovox | parakeet
// whisper.cpp and Sottovox run a generated base-sized Whisper model, Parakeet a generated one of the
// published v3 sizes. Directly, 20 ms blocks go to the live reader on a timer. With --pulse a player plays the
// minute into a private sound server's sink and the microphone recorder records the sink's monitor, its live
// tap feeding the reader as in the app; the captured sound's onset ties the flite times to capture times.
// --busy does that beside one busy process per core and then checks that the recorded file is complete.
// With LIVE_BENCH_TEXTS set, the on-device recogniser's run also prints each word's times and both texts.
#include "BaseSizedModel.h"
#include "BusyProcesses.h"
#include "LiveSpeech.h"
#include "MediaProbe.h"
#include "PublishedSizeParakeet.h"
#include "PulseServer.h"
#include "TinyWhisperModel.h"
#include "WavSamples.h"

#include "capture/AudioRecordingVM.h"

#include "capture/LiveTranscriber.h"
#include "capture/LocalAgreement.h"
#include "capture/RecordingTimeline.h"
#include "engines/runners/ParakeetLiveRecognizer.h"
#include "engines/runners/PocketSphinxFileTranscriber.h"
#include "engines/runners/PocketSphinxLiveRecognizer.h"
#include "engines/runners/PocketSphinxModels.h"
#include "engines/runners/SottovoxLiveRecognizer.h"
#include "engines/whispercpp/WhisperCppLiveRecognizer.h"
#include "model/ModelContext.h"
#include "model/SecretFileStore.h"
#include "model/SystemSettingVM.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <thread>

namespace {

constexpr int blockSamples = 320; // 20 ms, as the recorder hands them over

std::vector<QString> bareWords(const std::vector<LiveWord>& words)
{
    std::vector<QString> out;
    for (const LiveWord& word : words)
        if (QString text = LiveSpeech::bare(word.text); !text.isEmpty())
            out.push_back(text);
    return out;
}

// Which of `reference` the shown words match, in order (longest common subsequence).
std::vector<bool> matched(const std::vector<QString>& reference, const std::vector<QString>& shown)
{
    const std::size_t n = reference.size();
    const std::size_t m = shown.size();
    std::vector<std::vector<int>> table(n + 1, std::vector<int>(m + 1, 0));
    for (std::size_t i = n; i-- > 0;)
        for (std::size_t j = m; j-- > 0;)
            table[i][j] = reference[i] == shown[j] ? table[i + 1][j + 1] + 1 : std::max(table[i + 1][j], table[i][j + 1]);
    std::vector<bool> hit(n, false);
    for (std::size_t i = 0, j = 0; i < n && j < m;) {
        if (reference[i] == shown[j]) {
            hit[i] = true;
            ++i;
            ++j;
        } else if (table[i + 1][j] >= table[i][j + 1]) {
            ++i;
        } else {
            ++j;
        }
    }
    return hit;
}

double wordErrorRate(const std::vector<QString>& reference, const std::vector<QString>& hypothesis)
{
    std::vector<std::size_t> row(hypothesis.size() + 1);
    for (std::size_t j = 0; j < row.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= reference.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= hypothesis.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (reference[i - 1] == hypothesis[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return reference.empty() ? 0 : double(row.back()) / double(reference.size());
}

double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(fraction * double(values.size())))];
}

struct Timings {
    std::vector<double> shown;
    std::vector<double> committed;
    int shownCount = 0;
    int total = 0;
};

// Feeds the live reader in real time and notes when each word first shows.
class Player {
public:
    explicit Player(LiveTranscriber& transcriber) : m_transcriber(transcriber) {}
    virtual ~Player() = default;

    void run()
    {
        QObject::connect(&m_transcriber, &LiveTranscriber::changed, [this] {
            if (onChange)
                onChange(m_transcriber.transcript(), RecordingTimeline::steadyNowUs());
        });
        QObject::connect(&m_transcriber, &LiveTranscriber::ended, [] { QCoreApplication::quit(); });
        QObject::connect(&m_transcriber, &LiveTranscriber::failed, [this] {
            std::fprintf(stderr, "live text failed: %s\n", qPrintable(m_transcriber.errorMessage()));
            QCoreApplication::quit();
        });
        if (!start())
            return;
        QCoreApplication::exec();
    }

    // How much of the audio was played so far, in seconds.
    virtual double playedSeconds() const = 0;
    // When the audio at `seconds` was captured, on the steady clock.
    virtual qint64 capturedUs(double seconds) const = 0;
    std::function<void(const LiveTranscript&, qint64 nowUs)> onChange;

protected:
    // Starts feeding; false when it cannot.
    virtual bool start() = 0;

    LiveTranscriber& m_transcriber;
};

// Hands the samples to the reader 20 ms at a time, as the recorder does.
class DirectPlayer : public Player {
public:
    DirectPlayer(LiveTranscriber& transcriber, const std::vector<float>& samples) : Player(transcriber), m_samples(samples) {}

    double playedSeconds() const override { return double(m_fed) / 16000; }
    qint64 capturedUs(double seconds) const override { return m_startUs + qint64(seconds * 1e6); }

private:
    bool start() override
    {
        m_startUs = RecordingTimeline::steadyNowUs();
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { feed(); });
        m_timer.start();
        return true;
    }
    void feed()
    {
        const qint64 due = (RecordingTimeline::steadyNowUs() - m_startUs) * 16000 / 1'000'000;
        while (m_fed + blockSamples <= std::size_t(due) && m_fed < m_samples.size()) {
            const std::size_t end = std::min(m_samples.size(), m_fed + blockSamples);
            m_transcriber.push(QVector<float>(m_samples.begin() + std::ptrdiff_t(m_fed), m_samples.begin() + std::ptrdiff_t(end)), 1,
                               16000, capturedUs(double(m_fed) / 16000));
            m_fed = end;
        }
        if (m_fed >= m_samples.size()) {
            m_timer.stop();
            m_transcriber.finish();
        }
    }

    const std::vector<float>& m_samples;
    QTimer m_timer;
    qint64 m_startUs = 0;
    std::size_t m_fed = 0;
};

class SinkMonitor : public AudioInputProvider {
public:
    QList<AudioDevice> audioInputs() const override { return {{"scrivora_sink.monitor", "Monitor of the Sink"}}; }
};

// Plays the file into a private sound server's sink while the microphone recorder records its monitor, the
// recorder's live tap feeding the reader. The first captured sample that carries sound is the file's first.
class PulsePlayer : public Player {
public:
    static constexpr float onsetLevel = 0.02f;

    PulsePlayer(LiveTranscriber& transcriber, const QString& wav, const std::vector<float>& samples, const QString& folder)
        : Player(transcriber), m_wav(wav), m_folder(folder), m_sound(folder + QStringLiteral("/pulse"))
    {
        const auto onset = std::find_if(samples.begin(), samples.end(), [](float x) { return std::abs(x) > onsetLevel; });
        m_fileOnset = double(onset - samples.begin()) / 16000;
    }

    double playedSeconds() const override
    {
        return m_onsetUs ? m_fileOnset + double(RecordingTimeline::steadyNowUs() - *m_onsetUs) / 1e6 : 0;
    }
    qint64 capturedUs(double seconds) const override
    {
        return m_onsetUs.value_or(0) + qint64((seconds - m_fileOnset) * 1e6);
    }
    const AudioRecordingVM* recorder() const { return m_recorder.get(); }
    double recordedSeconds() const { return m_recordedSeconds; }

private:
    bool start() override
    {
        if (!m_sound.ready()) {
            std::fprintf(stderr, "the private sound server did not start\n");
            return false;
        }
        auto context = ModelContext::open(m_folder + QStringLiteral("/default.store"),
                                          std::make_shared<SecretFileStore>(m_folder + QStringLiteral("/secrets.json")));
        if (!context) {
            std::fprintf(stderr, "%s\n", qPrintable(context.error().localizedDescription()));
            return false;
        }
        m_context = std::move(context).value();
        m_settings = std::make_unique<SystemSettingVM>(*m_context, Scheduler::system(), m_inputs);
        QDir().mkpath(m_folder + QStringLiteral("/Recordings"));
        m_settings->setAudioSavePath(QUrl::fromLocalFile(m_folder + QStringLiteral("/Recordings")));
        m_recorder = std::make_unique<AudioRecordingVM>(*m_settings, Scheduler::system(), m_inputs);
        m_recorder->onRecorded = [this](const QVector<float>& samples, int channels, int rate, qint64 us) {
            m_transcriber.push(samples, channels, rate, us);
            if (!m_onsetUs)
                findOnset(samples, channels, rate, us);
        };
        m_recorder->selectMic(QStringLiteral("scrivora_sink.monitor"));
        m_recorder->startMicRecording();
        if (!m_recorder->isRecording()) {
            std::fprintf(stderr, "the recording did not start: %s\n", qPrintable(m_recorder->errorMessage()));
            return false;
        }
        m_player = m_sound.play(m_wav, QStringLiteral("Speaker"));
        QObject::connect(m_player.get(), &QProcess::finished, [this] { QTimer::singleShot(1000, [this] { stop(); }); });
        return true;
    }
    void findOnset(const QVector<float>& samples, int channels, int rate, qint64 us)
    {
        for (qsizetype i = 0; i < samples.size(); ++i)
            if (std::abs(samples[i]) > onsetLevel) {
                m_onsetUs = us + qint64(double(i / channels) / rate * 1e6);
                return;
            }
    }
    void stop()
    {
        m_recorder->stopMicRecording();
        m_recordedSeconds = m_recorder->duration();
        m_transcriber.finish();
    }

    QString m_wav;
    QString m_folder;
    PulseServer m_sound;
    SinkMonitor m_inputs;
    std::unique_ptr<ModelContext> m_context;
    std::unique_ptr<SystemSettingVM> m_settings;
    std::unique_ptr<AudioRecordingVM> m_recorder;
    std::unique_ptr<QProcess> m_player;
    std::optional<qint64> m_onsetUs;
    double m_fileOnset = 0;
    double m_recordedSeconds = 0;
};

// Reference words matched by the shown words, first time each.
Timings timeAgainstReference(Player& player, const std::vector<LiveSpeech::Word>& reference)
{
    std::vector<QString> words;
    for (const LiveSpeech::Word& word : reference)
        words.push_back(word.text);
    std::vector<std::optional<qint64>> shownAt(words.size());
    std::vector<std::optional<qint64>> committedAt(words.size());
    player.onChange = [&](const LiveTranscript& transcript, qint64 nowUs) {
        std::vector<LiveWord> all = transcript.committed();
        all.insert(all.end(), transcript.tentative().begin(), transcript.tentative().end());
        const std::vector<bool> seen = matched(words, bareWords(all));
        const std::vector<bool> kept = matched(words, bareWords(transcript.committed()));
        // A word cannot show before it is spoken: a match before then pairs it with another of the same spelling.
        for (std::size_t i = 0; i < words.size() && reference[i].end <= player.playedSeconds(); ++i) {
            if (seen[i] && !shownAt[i])
                shownAt[i] = nowUs;
            if (kept[i] && !committedAt[i])
                committedAt[i] = nowUs;
        }
    };
    player.run();
    Timings timings;
    timings.total = int(words.size());
    const bool listed = qEnvironmentVariableIsSet("LIVE_BENCH_TEXTS");
    for (std::size_t i = 0; i < words.size(); ++i) {
        const qint64 heard = player.capturedUs(reference[i].end);
        if (listed)
            std::fprintf(stderr, "word %s ends %.2f s: shown %+.2f s, committed %+.2f s\n", qPrintable(words[i]),
                         reference[i].end, shownAt[i] ? double(*shownAt[i] - heard) / 1e6 : NAN,
                         committedAt[i] ? double(*committedAt[i] - heard) / 1e6 : NAN);
        if (shownAt[i]) {
            timings.shown.push_back(double(*shownAt[i] - heard) / 1e6);
            ++timings.shownCount;
        }
        if (committedAt[i])
            timings.committed.push_back(double(*committedAt[i] - heard) / 1e6);
    }
    return timings;
}

// Each word by its own time stamps: first sight of its text at its start, and its commit.
Timings timeByStamps(Player& player)
{
    std::map<std::pair<QString, qint64>, qint64> firstSeen;
    std::vector<qint64> committedAt;
    std::vector<LiveWord> committed;
    player.onChange = [&](const LiveTranscript& transcript, qint64 nowUs) {
        for (const std::vector<LiveWord>* list : {&transcript.committed(), &transcript.tentative()})
            for (const LiveWord& word : *list)
                firstSeen.try_emplace({LiveSpeech::bare(word.text), qint64(word.start * 10)}, nowUs);
        for (std::size_t i = committed.size(); i < transcript.committed().size(); ++i) {
            committed.push_back(transcript.committed()[i]);
            committedAt.push_back(nowUs);
        }
    };
    player.run();
    Timings timings;
    for (std::size_t i = 0; i < committed.size(); ++i) {
        const qint64 heard = player.capturedUs(committed[i].end);
        timings.committed.push_back(double(committedAt[i] - heard) / 1e6);
        const auto seen = firstSeen.find({LiveSpeech::bare(committed[i].text), qint64(committed[i].start * 10)});
        timings.shown.push_back(double((seen != firstSeen.end() ? seen->second : committedAt[i]) - heard) / 1e6);
    }
    timings.shownCount = int(committed.size());
    timings.total = int(firstSeen.size());
    return timings;
}

std::vector<QString> fileWords(const PocketSphinxModelFiles& files, const QString& wav)
{
    std::vector<QString> words;
    std::atomic<bool> stop = false;
    PocketSphinxFileTranscriber::run(files, wav, stop, [&](std::vector<PocketSphinxUtterance> utterances) {
        for (const PocketSphinxUtterance& utterance : utterances)
            for (const PocketSphinxWord& word : utterance.words)
                words.push_back(LiveSpeech::bare(word.word));
    }, [](double) {});
    return words;
}

// Seconds of 10-ms frames that carry sound.
double soundSeconds(const float* samples, std::size_t count, int rate)
{
    const auto frame = std::size_t(rate / 100);
    int loud = 0;
    for (std::size_t at = 0; at + frame <= count; at += frame) {
        double energy = 0;
        for (std::size_t i = at; i < at + frame; ++i)
            energy += double(samples[i]) * samples[i];
        loud += std::sqrt(energy / double(frame)) > 0.01;
    }
    return loud / 100.0;
}

// Whether the recorded file holds the whole recording and all of the speech played into it.
void reportFile(const PulsePlayer& player, const std::vector<float>& source)
{
    const QString path = player.recorder()->audioPath();
    const QList<float> recorded = MediaProbe::samples(path);
    std::printf("recorded file: %.2f s of a %.2f s recording, longest packet gap %.3f s, speech %.2f s of %.2f s\n",
                MediaProbe::of(path).duration, player.recordedSeconds(), MediaProbe::longestPacketGap(path),
                soundSeconds(recorded.constData(), std::size_t(recorded.size()), 44100),
                soundSeconds(source.data(), source.size(), 16000));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    // The recorder keeps its settings under the user's folders: a folder of the bench's own stands in.
    qputenv("HOME", folder.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (folder.path() + QStringLiteral("/config")).toUtf8());
    const QStringList arguments = app.arguments();
    const bool busy = arguments.contains(QStringLiteral("--busy"));
    const bool pulse = busy || arguments.contains(QStringLiteral("--pulse"));
    const qsizetype flags = arguments.count(QStringLiteral("--busy")) + arguments.count(QStringLiteral("--pulse"));
    if (arguments.size() != 3 + flags || arguments[2].toInt() < 1) {
        std::fprintf(stderr, "usage: live_latency_bench pocketsphinx|whispercpp|sottovox|parakeet THREADS [--pulse] [--busy]\n");
        return 2;
    }
    const QString engine = arguments[1];
    const int threads = arguments[2].toInt();
    const QString wav = folder.filePath(QStringLiteral("speech.wav"));
    std::vector<LiveSpeech::Word> reference;
    if (Status failed = LiveSpeech::write(wav, reference)) {
        std::fprintf(stderr, "%s\n", qPrintable(failed->description));
        return 1;
    }
    const std::vector<float> samples = wavSamples(wav);
    LiveTranscriber::RecognizerFactory factory;
    std::optional<PocketSphinxModelFiles> files;
    if (engine == QLatin1String("pocketsphinx")) {
        files = PocketSphinxModels::system().files(QStringLiteral("en-US"));
        if (!files) {
            std::fprintf(stderr, "no en-US speech model is installed\n");
            return 1;
        }
        factory = [files = *files] { return PocketSphinxLiveRecognizer::create(files); };
    } else if (engine == QLatin1String("whispercpp")) {
        const QString model = folder.filePath(QStringLiteral("base.ggml"));
        if (Status failed = TinyWhisperModel::write(model, {.state = 512, .heads = 8, .audioLayers = 6, .textLayers = 6})) {
            std::fprintf(stderr, "%s\n", qPrintable(failed->description));
            return 1;
        }
        WhisperCppLiveRecognizer::Options options;
        options.threads = threads;
        options.decode.language = QStringLiteral("en");
        factory = [model, options] { return WhisperCppLiveRecognizer::create(model, options); };
    } else if (engine == QLatin1String("sottovox")) {
        const std::string converted = folder.filePath(QStringLiteral("base")).toStdString();
        if (std::string failed = writeBaseSizedModel(folder.filePath(QStringLiteral("base.ggml")).toStdString(), converted, threads);
            !failed.empty()) {
            std::fprintf(stderr, "%s\n", failed.c_str());
            return 1;
        }
        sottovox::SottovoxConfig config;
        config.modelFolder = converted;
        config.verbose = false;
        config.threadCount = threads;
        // The generated model says its phrase only when it reads its whole prompt.
        const sottovox::DecodingOptions options{.language = "en", .usePrefillCache = false};
        factory = [config, options] { return SottovoxLiveRecognizer::create(config, options); };
    } else if (engine == QLatin1String("parakeet")) {
        const std::string converted = folder.filePath(QStringLiteral("parakeet-v3")).toStdString();
        if (!writePublishedSizeParakeet(folder.filePath(QStringLiteral("parakeet.bin")).toStdString(), converted, 24))
            return 1;
        const mlrt::ModelConfiguration configuration(mlrt::ComputeUnits::cpuOnly, threads);
        factory = [converted, configuration] {
            return ParakeetLiveRecognizer::create(QString::fromStdString(converted), marlowave::AsrModelVersion::v3, configuration);
        };
    } else {
        std::fprintf(stderr, "unknown engine %s\n", qPrintable(engine));
        return 2;
    }
    std::optional<BusyProcesses> spinners;
    if (busy)
        spinners.emplace(int(std::max(1u, std::thread::hardware_concurrency())));
    LiveTranscriber transcriber(factory);
    std::unique_ptr<Player> player;
    if (pulse)
        player = std::make_unique<PulsePlayer>(transcriber, wav, samples, folder.path());
    else
        player = std::make_unique<DirectPlayer>(transcriber, samples);
    const Timings timings = files ? timeAgainstReference(*player, reference) : timeByStamps(*player);
    spinners.reset();
    if (!transcriber.errorMessage().isEmpty())
        return 1;
    std::printf("live %s threads %d: shown median %.2f s p95 %.2f s; committed median %.2f s p95 %.2f s; behind max %.1f s; "
                "words shown %d of %d\n",
                qPrintable(engine), threads, percentile(timings.shown, 0.5), percentile(timings.shown, 0.95),
                percentile(timings.committed, 0.5), percentile(timings.committed, 0.95), transcriber.maxBehindSeconds(),
                timings.shownCount, timings.total);
    if (busy)
        std::printf("beside %u busy processes, one per core\n", std::thread::hardware_concurrency());
    if (pulse)
        reportFile(static_cast<const PulsePlayer&>(*player), samples);
    if (files) {
        if (qEnvironmentVariableIsSet("LIVE_BENCH_TEXTS")) {
            QStringList fileText;
            for (const QString& word : fileWords(*files, wav))
                fileText << word;
            std::fprintf(stderr, "file: %s\nlive: %s\n", qPrintable(fileText.join(' ')),
                         qPrintable(transcriber.transcript().committedText()));
        }
        std::printf("live vs file WER %.1f%%\n",
                    100 * wordErrorRate(fileWords(*files, wav), bareWords(transcriber.transcript().committed())));
    }
    return 0;
}
