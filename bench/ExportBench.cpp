// Exports a 3-hour transcript (3,000 segments of 10 words, speakers and translations) to every format and
// prints the median time of each. Goals for every text format: under 50 ms, and within 5x of the floor,
// which is writing the same bytes to a file with one fwrite; the two are timed in alternating pairs.
// The export's time is that of making its bytes; writing them is what the floor times.
// Usage: export_bench [runs] [format]   (default 10 runs, every format; a format name such as "JSON" runs
// only the formats whose name starts with it, for profiling)
#include "model/ModelContext.h"
#include "model/SecretFileStore.h"
#include "model/SegmentExportTable.h"
#include "model/SegmentSpeaker.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"
#include "model/TranscribeWord.h"
#include "processing/TranscribeJobExportVM.h"

#include "PairedTimer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

namespace {

constexpr int segmentCount = 3000;
constexpr int wordsPerSegment = 10;
constexpr float segmentSeconds = 3.6f;

TranscribeJob* threeHourJob(ModelContext& context)
{
    auto* job = new TranscribeJob(JobType::audio, "Three-hour meeting", "", "/media/meeting.m4a");
    context.insert(job);
    QList<SegmentSpeaker*> speakers;
    for (int i = 0; i < 4; ++i) {
        speakers.append(new SegmentSpeaker(QString("Speaker %1").arg(i + 1), i, "#3366CC"));
        job->appendSpeaker(speakers.last());
    }
    for (int s = 0; s < segmentCount; ++s) {
        const float start = s * segmentSeconds;
        QString text;
        auto* segment = new TranscribeSegment({}, job, start, start + segmentSeconds, segmentSeconds, s);
        for (int w = 0; w < wordsPerSegment; ++w) {
            const QString word = QString(" word%1").arg(w);
            text += word;
            new TranscribeWord(segment, start + w * 0.36f, start + (w + 1) * 0.36f, word, 0.9f, w);
        }
        segment->setText(text.trimmed() + ", \"quoted\".");
        segment->setTranslatedText("Übersetzung " + QString::number(s));
        segment->setSpeaker(speakers[s % speakers.size()]);
    }
    return job;
}

// Wall-clock time, and the thread's own CPU time, which leaves out the waits of a busy machine.
struct Elapsed {
    double wallMs;
    double cpuMs;
};

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

Elapsed elapsed(const std::function<void()>& work)
{
    QElapsedTimer timer;
    const double cpuStart = threadCpuMs();
    timer.start();
    work();
    return {timer.nsecsElapsed() / 1e6, threadCpuMs() - cpuStart};
}

// The floor: the bytes already made, written with one fwrite into a new file (the old one is removed
// untimed, so the floor does not pay for freeing it).
void writeWithOneFwrite(const QByteArray& path, const QByteArray& data)
{
    FILE* file = std::fopen(path.constData(), "wb");
    if (!file || std::fwrite(data.constData(), 1, data.size(), file) != size_t(data.size()) || std::fclose(file) != 0)
        qFatal("cannot write %s", path.constData());
}

// Medians of the export's and the floor's times, and of the ratios of the pairs.
struct Timing {
    Elapsed exportTime;
    Elapsed floorTime;
    Elapsed ratio;
    qsizetype bytes;
};

// Each pair runs the export and the floor once, the export first in odd pairs and second in even
// ones, so drift in the machine's load falls on both; the ratio is taken pair by pair. The floor writes
// the bytes of the export before it (the first pair makes them untimed).
Timing timeAgainstFloor(int runs, const std::function<QByteArray()>& exportData, const QByteArray& floorPath)
{
    std::vector<double> exportWall, exportCpu, floorWall, floorCpu, wallRatios, cpuRatios;
    QByteArray data = exportData();
    if (data.isEmpty())
        qFatal("an export came out empty");
    for (int i = 0; i < runs; ++i) {
        Elapsed exported{}, floor{};
        const auto exportOnce = [&] { exported = elapsed([&] { data = exportData(); }); };
        const auto floorOnce = [&] {
            std::remove(floorPath.constData());
            floor = elapsed([&] { writeWithOneFwrite(floorPath, data); });
        };
        PairedTimer::alternate(i, exportOnce, floorOnce);
        exportWall.push_back(exported.wallMs);
        exportCpu.push_back(exported.cpuMs);
        floorWall.push_back(floor.wallMs);
        floorCpu.push_back(floor.cpuMs);
        wallRatios.push_back(exported.wallMs / floor.wallMs);
        cpuRatios.push_back(exported.cpuMs / floor.cpuMs);
    }
    using PairedTimer::median;
    return {{median(exportWall), median(exportCpu)},
            {median(floorWall), median(floorCpu)},
            {median(wallRatios), median(cpuRatios)},
            data.size()};
}

// The exports stream from a table of the segments' fields that the job keeps until one of them changes:
// the first export after an edit pays for building it, which is timed here for the whole transcript.
void printTableTime(const QList<TranscribeSegment*>& segments, int runs)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i)
        times.push_back(elapsed([&] { SegmentExportTable table(segments); }).wallMs);
    std::printf("Export table, rebuilt by the first export after an edit: %.3f ms for all %lld segments\n",
                PairedTimer::median(times), static_cast<long long>(segments.size()));
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    QTemporaryDir dir;
    Result<std::unique_ptr<ModelContext>> opened = ModelContext::open(dir.filePath("bench.store"), std::make_shared<SecretFileStore>(dir.filePath("secrets.json")));
    if (!opened)
        qFatal("cannot open the store: %s", qPrintable(opened.error().description));
    TranscribeJobExportVM vm(threeHourJob(*opened.value()));
    vm.setShowSpeakers(true);
    vm.setShowMilliseconds(true);
    vm.setLanguageExportMode(LanguageExportMode::both);

    struct Case {
        const char* name;
        ExportFormat format;
        TextExportMode mode;
    };
    const Case cases[] = {
        {"Text (running)", ExportFormat::plainText, TextExportMode::full},
        {"Text (segments)", ExportFormat::plainText, TextExportMode::segmented},
        {"JSON", ExportFormat::json, TextExportMode::full},
        {"CSV", ExportFormat::csv, TextExportMode::full},
        {"Markdown", ExportFormat::markdown, TextExportMode::full},
        {"SRT", ExportFormat::srt, TextExportMode::full},
        {"VTT", ExportFormat::vtt, TextExportMode::full},
        {"PDF (running)", ExportFormat::pdf, TextExportMode::full},
        {"PDF (segments)", ExportFormat::pdf, TextExportMode::segmented},
    };
    std::printf("%d segments, %d words; medians of %d alternating pairs of export and floor (ratio: median of the "
                "pairs' ratios)\n",
                segmentCount, segmentCount * wordsPerSegment, runs);
    std::printf("%-16s %9s %21s %21s %15s\n", "format", "bytes", "export wall/cpu", "floor wall/cpu",
                "ratio wall/cpu");
    const QByteArray floorPath = QFile::encodeName(dir.filePath("floor.out"));
    bool withinGoal = true;
    const QByteArray only = argc > 2 ? QByteArray(argv[2]) : QByteArray();
    for (const Case& c : cases) {
        if (!QByteArray(c.name).startsWith(only))
            continue;
        vm.setSelectedFormat(c.format);
        vm.setTextExportMode(c.mode);
        const bool pdf = c.format == ExportFormat::pdf;
        const Timing t = timeAgainstFloor(pdf ? std::min(runs, 3) : runs, [&] { return vm.exportData().value(); },
                                          floorPath);
        const double wallRatio = t.ratio.wallMs;
        const double cpuRatio = t.ratio.cpuMs;
        const bool slow = !pdf && (t.exportTime.wallMs >= 50 || wallRatio > 5);
        withinGoal = withinGoal && !slow;
        std::printf("%-16s %9lld %8.3f / %6.3f ms %8.3f / %6.3f ms %6.1fx / %4.1fx%s\n", c.name,
                    static_cast<long long>(t.bytes), t.exportTime.wallMs, t.exportTime.cpuMs, t.floorTime.wallMs,
                    t.floorTime.cpuMs, wallRatio, cpuRatio, slow ? "  (over the goal)" : "");
    }
    printTableTime(vm.exportSegments(), runs);
    return withinGoal ? 0 : 1;
}
