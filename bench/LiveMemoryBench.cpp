// Peak resident memory of an hour-long recording with live text on against off. The minute of flite speech
// with pauses, repeated, goes as 48 kHz 20-ms blocks into the recorder's file writer; with live text on the
// same blocks also go to the live reader (the on-device recogniser), as the recorder's tap hands them over.
// The hour is fed faster than real time: each block carries the capture time it would have had in a real
// recording begun now, and after each second the feed waits for the reader's next news, so the reader's
// backlog stays at a second or two and nothing is skipped. Each side runs in a process of its own, which
// prints its own high-water mark, so neither side's memory counts in the other's.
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
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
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
    if (live)
        transcriber.emplace([files = *files] { return PocketSphinxLiveRecognizer::create(files); });
    const auto total = std::size_t(minutes * 60 * rate);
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
            transcriber->push(QVector<float>(block, block + frames), 1, rate, startUs + atUs);
            if ((at / blockFrames) % 50 == 49) {
                QSignalSpy news(&*transcriber, &LiveTranscriber::changed);
                news.wait(600000);
            }
        }
        if ((at + blockFrames) * 10 / total != at * 10 / total)
            marks << QString::number(statusMegabytes("VmRSS:"), 'f', 1);
    }
    if (Status failed = writer.value()->finish(qint64(double(total) / rate * 1e6))) {
        std::fprintf(stderr, "%s\n", qPrintable(failed->description));
        return 1;
    }
    if (transcriber) {
        QSignalSpy ended(&*transcriber, &LiveTranscriber::ended);
        transcriber->finish();
        ended.wait(600000);
        if (!transcriber->errorMessage().isEmpty()) {
            std::fprintf(stderr, "live text failed: %s\n", qPrintable(transcriber->errorMessage()));
            return 1;
        }
        std::printf("words %zu, behind max %.1f s\n", transcriber->transcript().committed().size(),
                    transcriber->maxBehindSeconds());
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
    for (const bool live : {true, false}) {
        const ChildRun run = runChild({argv[0], "--side", live ? "on" : "off", minutes}, [&](const std::string& line) {
            std::fprintf(stderr, "  %s: %s\n", live ? "on" : "off", line.c_str());
            if (line.rfind("peak ", 0) == 0)
                peaks[live ? 0 : 1] = std::stod(line.substr(5));
        });
        if (!run.ok)
            return 1;
        std::fprintf(stderr, "  %s took %.0f s\n", live ? "on" : "off", run.seconds);
    }
    std::printf("live memory pocketsphinx %s min: peak resident on %.1f MB, off %.1f MB, on/off %.2f\n", minutes.c_str(),
                peaks[0], peaks[1], peaks[1] > 0 ? peaks[0] / peaks[1] : 0);
    return 0;
}
