// Peak resident memory of an hour-long recording with live text on against off. The minute of flite speech
// with pauses, repeated, goes as 48 kHz 20-ms blocks into the recorder's file writer; with live text on the
// same blocks also go to the live reader (the on-device recogniser), as the recorder's tap hands them over.
// The hour is fed exactly as fast as the reader hears it: after handing over a second, the feed waits until
// the reader has decoded everything before that second, so at most two seconds wait and its 30 s queue never
// overflows. The blocks' capture times run on from the start without gaps, ahead of the clock, so the
// transcriber's own lag reading does not apply; the bench measures the lag itself, through the recogniser it
// hands the transcriber: "behind max" is the longest time from a second's hand-over until the recogniser had
// heard it (the first second waits for the recogniser to load, as in a real recording), and "dropped" counts the audio the reader skipped (a full queue's or a backlog's), which must be
// none. Each side runs in a process of its own, which prints its own high-water mark, so neither side's
// memory counts in the other's.
//   live_memory_bench [MINUTES]        (60 by default)
#include "ChildRun.h"
#include "LiveSpeech.h"
#include "WavSamples.h"

#include "capture/LiveTranscriber.h"
#include "capture/M4aWriter.h"
#include "capture/RecordingTimeline.h"
#include "engines/runners/PocketSphinxLiveRecognizer.h"
#include "engines/runners/PocketSphinxModels.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <QEventLoop>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace {

constexpr int rate = 48000;
constexpr int blockFrames = rate / 50;

// A line of /proc/self/status in megabytes: VmHWM is the peak so far, VmRSS the present.
double statusMegabytes(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qsizetype(std::strlen(key))).trimmed().split(' ').first().toDouble() / 1024;
    return 0;
}

// What the reader did with the audio handed over: how much it heard or skipped, and how long each second
// waited from its hand-over until it was heard. Shared by the feed and the reader's thread.
class ReaderTally {
public:
    // A second (or the last part of one) ends `endSample` samples at 16 kHz into the recording; handed over now.
    void handedOver(std::int64_t endSample)
    {
        std::lock_guard lock(m_mutex);
        m_waiting.push_back({endSample, std::chrono::steady_clock::now()});
    }
    void heard(std::int64_t samples)
    {
        std::lock_guard lock(m_mutex);
        m_heard += samples;
        settle(m_heard);
    }
    void skipped(double seconds)
    {
        std::lock_guard lock(m_mutex);
        ++m_skips;
        m_droppedSeconds += seconds;
        m_heard += std::int64_t(seconds * LiveRecognizer::sampleRate);
        settle(m_heard);
    }
    // The recording ended: the resampler's last few samples never come, so what waits was heard now.
    void ended()
    {
        std::lock_guard lock(m_mutex);
        settle(std::numeric_limits<std::int64_t>::max());
    }
    std::int64_t heardSamples() const
    {
        std::lock_guard lock(m_mutex);
        return m_heard;
    }
    std::string summary() const
    {
        std::lock_guard lock(m_mutex);
        char line[160];
        std::snprintf(line, sizeof line, "dropped %.1f s in %d skips, behind max %.2f s", m_droppedSeconds, m_skips,
                      m_maxBehindSeconds);
        return line;
    }

private:
    struct Handed {
        std::int64_t endSample;
        std::chrono::steady_clock::time_point at;
    };
    void settle(std::int64_t through)
    {
        const auto now = std::chrono::steady_clock::now();
        for (; !m_waiting.empty() && m_waiting.front().endSample <= through; m_waiting.pop_front())
            m_maxBehindSeconds =
                std::max(m_maxBehindSeconds, std::chrono::duration<double>(now - m_waiting.front().at).count());
    }

    mutable std::mutex m_mutex;
    std::deque<Handed> m_waiting;
    std::int64_t m_heard = 0;
    int m_skips = 0;
    double m_droppedSeconds = 0;
    double m_maxBehindSeconds = 0;
};

// The on-device recogniser as the transcriber gets it, telling the tally what it heard and skipped.
class TalliedRecognizer : public LiveRecognizer {
public:
    TalliedRecognizer(std::unique_ptr<LiveRecognizer> inner, std::shared_ptr<ReaderTally> tally)
        : m_inner(std::move(inner)), m_tally(std::move(tally))
    {
    }
    Result<LiveUpdate> accept(std::span<const float> samples) override
    {
        Result<LiveUpdate> update = m_inner->accept(samples);
        m_tally->heard(std::int64_t(samples.size()));
        return update;
    }
    Result<LiveUpdate> finish() override
    {
        m_tally->ended();
        return m_inner->finish();
    }
    Result<LiveUpdate> breakOff() override { return m_inner->breakOff(); }
    double pieceSeconds() const override { return m_inner->pieceSeconds(); }
    void skip(double seconds) override
    {
        m_inner->skip(seconds);
        m_tally->skipped(seconds);
    }

private:
    std::unique_ptr<LiveRecognizer> m_inner;
    std::shared_ptr<ReaderTally> m_tally;
};

std::vector<float> upsampled(const std::vector<float>& samples)
{
    std::vector<float> out(samples.size() * 3);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const float next = i + 1 < samples.size() ? samples[i + 1] : samples[i];
        for (int step = 0; step < 3; ++step)
            out[i * 3 + std::size_t(step)] = samples[i] + (next - samples[i]) * float(step) / 3;
    }
    return out;
}

// One side: records the minutes and prints its resident memory at each tenth and its peak.
int recordSide(bool live, double minutes)
{
    QTemporaryDir folder;
    const QString wav = folder.filePath(QStringLiteral("speech.wav"));
    std::vector<LiveSpeech::Word> words;
    if (Status failed = LiveSpeech::write(wav, words)) {
        std::fprintf(stderr, "%s\n", qPrintable(failed->description));
        return 1;
    }
    const std::vector<float> minute = upsampled(wavSamples(wav));
    std::optional<PocketSphinxModelFiles> files = PocketSphinxModels::system().files(QStringLiteral("en-US"));
    if (!files) {
        std::fprintf(stderr, "no en-US speech model is installed\n");
        return 1;
    }
    auto writer = M4aWriter::create(folder.filePath(QStringLiteral("hour.m4a")), {{rate, 1, 64000}});
    if (!writer) {
        std::fprintf(stderr, "%s\n", qPrintable(writer.error().localizedDescription()));
        return 1;
    }
    std::optional<LiveTranscriber> transcriber;
    const auto tally = std::make_shared<ReaderTally>();
    if (live)
        transcriber.emplace([files = *files, tally]() -> Result<std::unique_ptr<LiveRecognizer>> {
            Result<std::unique_ptr<LiveRecognizer>> made = PocketSphinxLiveRecognizer::create(files);
            if (!made)
                return made.error();
            return std::unique_ptr<LiveRecognizer>(new TalliedRecognizer(std::move(made.value()), tally));
        });
    const auto total = std::size_t(minutes * 60 * rate);
    constexpr std::int64_t heardPerFed = rate / LiveRecognizer::sampleRate;
    std::size_t nextSecond = 0;
    const qint64 startUs = RecordingTimeline::steadyNowUs();
    QStringList marks;
    for (std::size_t at = 0; at < total; at += blockFrames) {
        const std::size_t inMinute = at % minute.size();
        const auto frames = int(std::min<std::size_t>({blockFrames, minute.size() - inMinute, total - at}));
        const float* block = minute.data() + inMinute;
        const qint64 atUs = qint64(double(at) / rate * 1e6);
        if (Status failed = writer.value()->write(0, block, frames, atUs)) {
            std::fprintf(stderr, "%s\n", qPrintable(failed->description));
            return 1;
        }
        if (transcriber) {
            // A second starts: it is handed over now, once the reader has heard all before the last one.
            if (at >= nextSecond) {
                nextSecond += rate;
                const auto before = std::int64_t(at) / heardPerFed - LiveRecognizer::sampleRate;
                while (tally->heardSamples() < before && transcriber->errorMessage().isEmpty())
                    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
                tally->handedOver(std::int64_t(std::min(total, at + rate)) / heardPerFed);
            }
            transcriber->push(QVector<float>(block, block + frames), 1, rate, startUs + atUs);
        }
        if ((at + blockFrames) * 10 / total != at * 10 / total)
            marks << QString::number(statusMegabytes("VmRSS:"), 'f', 1);
    }
    if (Status failed = writer.value()->finish(qint64(double(total) / rate * 1e6))) {
        std::fprintf(stderr, "%s\n", qPrintable(failed->description));
        return 1;
    }
    if (transcriber) {
        transcriber->finish();
        while (!transcriber->hasEnded() && transcriber->errorMessage().isEmpty())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (!transcriber->errorMessage().isEmpty()) {
            std::fprintf(stderr, "live text failed: %s\n", qPrintable(transcriber->errorMessage()));
            return 1;
        }
        std::printf("words %zu\nlive %s\n", transcriber->transcript().committed().size(), tally->summary().c_str());
    }
    std::printf("resident at each tenth %s MB\npeak %.1f\n", qPrintable(marks.join(QLatin1Char(' '))),
                statusMegabytes("VmHWM:"));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--side") {
        QCoreApplication app(argc, argv);
        return recordSide(std::string(argv[2]) == "on", std::stod(argv[3]));
    }
    const std::string minutes = argc > 1 ? argv[1] : "60";
    double peaks[2] = {0, 0};
    std::string reader = "no report from the reader";
    for (const bool live : {true, false}) {
        const ChildRun run = runChild({argv[0], "--side", live ? "on" : "off", minutes}, [&](const std::string& line) {
            std::fprintf(stderr, "  %s: %s\n", live ? "on" : "off", line.c_str());
            if (line.rfind("peak ", 0) == 0)
                peaks[live ? 0 : 1] = std::stod(line.substr(5));
            if (line.rfind("live ", 0) == 0)
                reader = line.substr(5);
        });
        if (!run.ok)
            return 1;
        std::fprintf(stderr, "  %s took %.0f s\n", live ? "on" : "off", run.seconds);
    }
    std::printf("live memory pocketsphinx %s min: peak resident on %.1f MB, off %.1f MB, on/off %.2f; live text %s\n",
                minutes.c_str(), peaks[0], peaks[1], peaks[1] > 0 ? peaks[0] / peaks[1] : 0, reader.c_str());
    return 0;
}
