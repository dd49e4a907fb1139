// Live text's latency: a minute of flite speech with pauses played in real time into the live pipeline, each
// word timed from the moment the audio up to its end was captured to the moment it first shows in the view
// model, tentative or committed. Reference word ends come from flite for the on-device recogniser; a
// generated model's words do not follow the audio, so their own time stamps stand in.
//   live_latency_bench ENGINE THREADS        ENGINE: pocketsphinx | whispercpp | sottovox | parakeet
// whisper.cpp and Sottovox run a generated base-sized Whisper model, Parakeet a generated one of the
// published v3 sizes.
#include "BaseSizedModel.h"
#include "LiveSpeech.h"
#include "PublishedSizeParakeet.h"
#include "TinyWhisperModel.h"
#include "WavSamples.h"

#include "capture/LiveTranscriber.h"
#include "capture/LocalAgreement.h"
#include "capture/RecordingTimeline.h"
#include "engines/runners/ParakeetLiveRecognizer.h"
#include "engines/runners/PocketSphinxFileTranscriber.h"
#include "engines/runners/PocketSphinxLiveRecognizer.h"
#include "engines/runners/PocketSphinxModels.h"
#include "engines/runners/SottovoxLiveRecognizer.h"
#include "engines/whispercpp/WhisperCppLiveRecognizer.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <cstdio>
#include <map>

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

// Plays the samples in real time, 20 ms at a time, and notes when each word first shows.
class Player {
public:
    Player(LiveTranscriber& transcriber, const std::vector<float>& samples) : m_transcriber(transcriber), m_samples(samples) {}

    void run()
    {
        QObject::connect(&m_transcriber, &LiveTranscriber::changed, [this] { look(); });
        QObject::connect(&m_transcriber, &LiveTranscriber::ended, [] { QCoreApplication::quit(); });
        QObject::connect(&m_transcriber, &LiveTranscriber::failed, [this] {
            std::fprintf(stderr, "live text failed: %s\n", qPrintable(m_transcriber.errorMessage()));
            QCoreApplication::quit();
        });
        m_startUs = RecordingTimeline::steadyNowUs();
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { feed(); });
        m_timer.start();
        QCoreApplication::exec();
    }

    // How much of the audio was played so far, in seconds.
    double playedSeconds() const { return double(m_fed) / 16000; }
    // When the audio at `seconds` was captured, on the steady clock.
    qint64 capturedUs(double seconds) const { return m_startUs + qint64(seconds * 1e6); }
    std::function<void(const LiveTranscript&, qint64 nowUs)> onChange;

private:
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
    void look()
    {
        if (onChange)
            onChange(m_transcriber.transcript(), RecordingTimeline::steadyNowUs());
    }

    LiveTranscriber& m_transcriber;
    const std::vector<float>& m_samples;
    QTimer m_timer;
    qint64 m_startUs = 0;
    std::size_t m_fed = 0;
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
    for (std::size_t i = 0; i < words.size(); ++i) {
        const qint64 heard = player.capturedUs(reference[i].end);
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
    });
    return words;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 3 || arguments[2].toInt() < 1) {
        std::fprintf(stderr, "usage: live_latency_bench pocketsphinx|whispercpp|sottovox|parakeet THREADS\n");
        return 2;
    }
    const QString engine = arguments[1];
    const int threads = arguments[2].toInt();
    QTemporaryDir folder;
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
    LiveTranscriber transcriber(factory);
    Player player(transcriber, samples);
    const Timings timings = files ? timeAgainstReference(player, reference) : timeByStamps(player);
    if (!transcriber.errorMessage().isEmpty())
        return 1;
    std::printf("live %s threads %d: shown median %.2f s p95 %.2f s; committed median %.2f s p95 %.2f s; behind max %.1f s; "
                "words shown %d of %d\n",
                qPrintable(engine), threads, percentile(timings.shown, 0.5), percentile(timings.shown, 0.95),
                percentile(timings.committed, 0.5), percentile(timings.committed, 0.95), transcriber.maxBehindSeconds(),
                timings.shownCount, timings.total);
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
