// Undo and redo of a Replace All over a job of 2,000 segments, 1,000 of which hold the word replaced, in a
// store file: each is the history's whole step (restoring the records, saving, searching again), set beside
// the Replace All itself (replacing, saving, searching), measured in the same run with alternating
// repetitions. Goal: an undo well under a second.
// Usage: transcript_undo_bench [runs]   (default 9)
#include "StoreBenchSupport.h"

#include "engines/runners/AppleModelVM.h"
#include "engines/runners/MarlowaveModelVM.h"
#include "engines/runners/SottovoxModelVM.h"
#include "model/ModelContext.h"
#include "model/QtScheduler.h"
#include "model/SecretFileStore.h"
#include "model/SystemSettingVM.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"
#include "model/TranscribeWord.h"
#include "pipeline/TranscribeJobListVM.h"
#include "pipeline/TranscribeJobVM.h"
#include "processing/LanguageDetectVM.h"
#include "ui/jobpage/undo/TranscriptHistory.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace StoreBenchSupport;

constexpr int segmentCount = 2000;
constexpr int wordsPerSegment = 10;

// Every other segment says "budget"; each has its timed words, as a transcription leaves them.
TranscribeJob* fillStore(ModelContext& context)
{
    auto* job = new TranscribeJob(JobType::audio, "Long meeting", "", "/media/long.m4a");
    job->setJobStatus(JobStatus::completed);
    context.insert(job);
    for (int s = 0; s < segmentCount; ++s) {
        const QStringList words = QString(s % 2 ? "the team met to plan the spring travel review today"
                                                 : "the team met to plan the spring budget review today")
                                      .split(' ');
        const float start = float(s) * 3.0f;
        auto* segment = new TranscribeSegment(words.join(' '), job, start, start + 2.8f, 2.8f, s);
        for (int w = 0; w < wordsPerSegment; ++w)
            new TranscribeWord(segment, start + 0.28f * float(w), start + 0.28f * float(w + 1), " " + words[w], 0.9f, w);
    }
    context.save();
    return job;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 9;
    QTemporaryDir dir;
    std::unique_ptr<ModelContext> context = openStore(dir.path() + "/default.store");
    TranscribeJob* job = fillStore(*context);
    QtScheduler scheduler;
    SystemSettingVM settings(*context, scheduler);
    SottovoxModelVM sottovox(*context);
    MarlowaveModelVM marlowave(*context);
    AppleModelVM apple(*context);
    LanguageDetectVM languageDetect;
    TranscribeJobListVM jobList(settings, *context, sottovox, marlowave, nullptr, apple, languageDetect,
                                QDBusConnection("none"));
    TranscribeJobVM& vm = *jobList.getTranscribeJobVM(job);
    auto* history = new TranscriptHistory(vm, {});

    vm.setReplaceText("finance");
    std::vector<double> replaced, undone, redone;
    qint64 matches = 0;
    for (int i = 0; i < runs; ++i) {
        vm.setSearchKeyword("budget");
        vm.searchSegments();
        matches = vm.totalMatches();
        replaced.push_back(elapsedMs(
            [&] { TranscriptHistory::record(&vm, "Replace All", [&] { vm.replaceAll(); }); }));
        undone.push_back(elapsedMs([&] { history->undo(); }));
        redone.push_back(elapsedMs([&] { history->redo(); }));
        history->undo();
        QCoreApplication::processEvents();
    }

    std::printf("segments: %d, words: %d, segments replaced in: %lld\n", segmentCount, segmentCount * wordsPerSegment,
                (long long)matches);
    std::printf("undo of the Replace All: %.1f ms (goal well under 1000 ms; beside the Replace All itself: %.1f ms, "
                "ratio %.2f)\n",
                median(undone), median(replaced), median(undone) / median(replaced));
    std::printf("redo of the Replace All: %.1f ms\n", median(redone));
    delete history;
    return 0;
}
