// The job list over 10,000 jobs in 400 batches in a store file: loading the jobs and laying out the first
// list, one search keystroke's refilter and regroup, and one running job's status change. Each figure
// is set beside its floor measured in the same run: reading the jobs, one plain substring pass.
// Goals: first list under 1 s; a keystroke under 30 ms; a status change redraws without a rebuild.
// Usage: joblist_bench [runs]   (default 9)
#include "model/ModelContext.h"
#include "model/Scheduler.h"
#include "model/SecretFileStore.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeJobService.h"
#include "ui/joblist/JobListFilter.h"
#include "ui/joblist/JobRowModel.h"
#include "ui/joblist/JobRowSequence.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Each batch adds its own virtual job besides its members, so the store holds 400 * (1 + 24) =
// 10,000 jobs.
constexpr int batchCount = 400;
constexpr int membersPerBatch = 24;


// Builds the store through one context and saves it once, after every insert. The context is gone
// when the function returns, so whatever opens the path later reads the jobs from the file.
void fillStore(const QString& path)
{
    auto opened = ModelContext::open(path, std::make_shared<SecretFileStore>(path + ".secrets"));
    ModelContext& context = *opened.value();
    // Batches lie 43,200 s, or twelve hours, apart, so 400 of them span the 200 days up to now,
    // about two a day, and grouping by day has some 200 groups to make.
    const QDateTime start = QDateTime::currentDateTime().addDays(-200);
    for (int b = 0; b < batchCount; ++b) {
        const QDateTime created = start.addSecs(b * 43200);
        // The creation time to the second serves as the batch id. It stays unique because batches
        // are hours apart, and the members below carry the same id, which ties them to their
        // batch.
        const QString id = created.toString("yyyyMMddHHmmss");
        auto* batch = new TranscribeJob(JobType::bulk_export, "Bulk Export - " + id, "", "");
        batch->setIsBatchVirtualJob(true);
        batch->setBatchId(id);
        batch->setDateCreated(created);
        context.insert(batch);
        for (int m = 0; m < membersPerBatch; ++m) {
            auto* job = new TranscribeJob(JobType::audio, QString("episode-%1-%2.mp3").arg(b).arg(m), "", "/media/x.mp3");
            job->setBatchId(id);
            // m % 3 is zero for m = 0, 3, ... 21, so each batch has 8 queued and 16 completed
            // members.
            job->setJobStatus(m % 3 ? JobStatus::completed : JobStatus::queued);
            // Members follow their batch by 1 to 24 seconds, so no two jobs of a batch share a
            // creation time.
            job->setDateCreated(created.addSecs(m + 1));
            context.insert(job);
        }
    }
    context.save();
}

// Times each repetition on its own and returns the middle one in milliseconds, which a single slow
// run barely moves. An even count gives the upper of the two middle values: of 4 runs, the third
// fastest. At least one run is needed, or the index would reach into an empty vector.
double medianMs(int runs, const std::function<void()>& work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    // atoi gives 0 for text that is no number, so the lower bound of 1 also keeps the sample
    // vectors from being empty.
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 9;
    QTemporaryDir dir;
    const QString path = dir.path() + "/default.store";
    fillStore(path);
    Scheduler& clock = Scheduler::system();

    std::vector<double> readOnly, firstList;
    for (int i = 0; i < runs; ++i) {
        // Alternating: the floor (open and read the jobs), then the same plus the first list.
        for (bool layOut : {false, true}) {
            // The clock starts before the store is opened, so both passes pay for opening and
            // fetching, and a new context each time means no jobs are carried over from the pass
            // before.
            QElapsedTimer timer;
            timer.start();
            auto context = ModelContext::open(path, std::make_shared<SecretFileStore>(path + ".secrets"));
            const QList<TranscribeJob*> jobs = TranscribeJobService::fetchJobs(*context.value());
            if (layOut) {
                // The model lives only in this block, so its destruction counts towards the first
                // list, while the context is torn down after the clock has been read.
                JobRowModel model(clock);
                const JobListFilter filter;
                model.setRows(JobRowSequence::build(JobListFilter::groupByDay(filter.listed(jobs)), {}), {});
                // An item model hands out its values on request, so one read brings data() into
                // the figure as well.
                model.data(model.index(0), JobRowModel::dayTitleRole);
            }
            (layOut ? firstList : readOnly).push_back(timer.nsecsElapsed() / 1e6);
        }
    }
    // Each vector got one entry per run. Sorting them here is what makes index runs / 2 the median
    // in the output below.
    std::sort(readOnly.begin(), readOnly.end());
    std::sort(firstList.begin(), firstList.end());

    auto context = ModelContext::open(path, std::make_shared<SecretFileStore>(path + ".secrets"));
    const QList<TranscribeJob*> jobs = TranscribeJobService::fetchJobs(*context.value());
    JobRowModel model(clock);
    const QSet<QString> expanded;
    JobListFilter filter;
    // The closing hyphen keeps out episode-170 to episode-179, leaving the 24 members of batch 17.
    filter.searchText = "episode-17-";
    const double keystroke = medianMs(runs, [&] {
        model.setRows(JobRowSequence::build(JobListFilter::groupByDay(filter.listed(jobs)), expanded), expanded);
    });
    int matched = 0;
    const double scan = medianMs(runs, [&] {
        // Reset in each pass, so that the printed count is that of one pass and not the sum over
        // the runs.
        matched = 0;
        for (const TranscribeJob* job : jobs)
            matched += job->title().contains(filter.searchText, Qt::CaseInsensitive) ? 1 : 0;
    });

    // The worst case: a keystroke that keeps every job listed regroups all of them.
    filter.searchText = "e";
    // Member titles contain a small e, but "Bulk Export" has only the capital one, so batch titles
    // match only where case is ignored.
    const double keystrokeAll = medianMs(runs, [&] {
        model.setRows(JobRowSequence::build(JobListFilter::groupByDay(filter.listed(jobs)), expanded), expanded);
    });

    filter.searchText.clear();
    // The full list goes back in before the spies are attached, so that this setRows is not
    // counted among the rebuilds.
    model.setRows(JobRowSequence::build(JobListFilter::groupByDay(filter.listed(jobs)), expanded), expanded);
    TranscribeJob* running = jobs.at(jobs.size() / 2);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    // The status flips between running and completed, so every repetition is a real change and
    // none sets the value the job already has.
    const double statusChange = medianMs(runs, [&] {
        running->setJobStatus(running->jobStatus() == JobStatus::running ? JobStatus::completed : JobStatus::running);
        model.jobChanged(running);
    });

    std::printf("jobs: %lld (%d batches)\n", (long long)jobs.size(), batchCount);
    std::printf("first list: %.1f ms (floor, reading the jobs: %.1f ms; ratio %.2f)\n", firstList[runs / 2],
                readOnly[runs / 2], firstList[runs / 2] / readOnly[runs / 2]);
    std::printf("keystroke refilter and regroup: %.2f ms (floor, one substring pass: %.2f ms; %d matches)\n", keystroke,
                scan, matched);
    std::printf("keystroke keeping every job listed: %.2f ms\n", keystrokeAll);
    // The time is for one change, but both signal counts are totals over all runs.
    std::printf("status change: %.3f ms, %lld line updates, %lld rebuilds\n", statusChange,
                (long long)changes.count(), (long long)resets.count());
    return 0;
}
