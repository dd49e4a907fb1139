// Exports a 3-hour transcript (3,000 segments of 10 words, speakers and translations) to every format and
// prints the median time of each. Goal: under 50 ms for every text format.
// Usage: export_bench [runs]   (default 10)
#include "model/ModelContext.h"
#include "model/SecretFileStore.h"
#include "model/SegmentSpeaker.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"
#include "model/TranscribeWord.h"
#include "processing/TranscribeJobExportVM.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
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

double medianMs(int runs, const std::function<qsizetype()>& work)
{
    std::vector<double> times;
    qsizetype size = 0;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        size += work();
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    if (size == 0)
        qFatal("an export came out empty");
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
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
    std::printf("%d segments, %d words, median of %d runs\n", segmentCount, segmentCount * wordsPerSegment, runs);
    bool withinGoal = true;
    for (const Case& c : cases) {
        vm.setSelectedFormat(c.format);
        vm.setTextExportMode(c.mode);
        const bool pdf = c.format == ExportFormat::pdf;
        const double ms = medianMs(pdf ? std::min(runs, 3) : runs,
                                   [&] { return vm.exportData().value().size(); });
        const bool slow = !pdf && ms >= 50;
        withinGoal = withinGoal && !slow;
        std::printf("%-16s %9.2f ms%s\n", c.name, ms, pdf ? "" : slow ? "  (over the 50 ms goal)" : "");
    }
    return withinGoal ? 0 : 1;
}
