// The transcript table over a job of 5,000 segments and 50,000 words in a store file. Each figure is set
// beside its floor, measured in the same run with alternating repetitions:
// - opening: reading the job's segments (floor) against the same plus building the row model and the first
//   rows' texts, and plus the table's first painted frame;
// - a search over all segments (the job view model's search, goal 20 ms) against one plain
//   case-insensitive pass over the texts;
// - a typed edit: text, save and the table's update (which must not rebuild the rows) against text and save.
// Usage: transcript_table_bench [runs]   (default 9)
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
#include "ui/jobpage/SegmentListModel.h"
#include "ui/shell/QmlSetup.h"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace StoreBenchSupport;

// One store is filled once and then opened afresh for each opening measurement, through a Page
// that builds the whole registry over it. The opening steps share the same beginning and differ
// only in what they add, so their medians can be divided by each other. One further Page then
// stays open for the search and edit loops, where a single row model follows the job view model,
// and signal spies count how that model reports its changes. The edits come last because they
// overwrite a segment's text.
constexpr int segmentCount = 5000;
constexpr int wordsPerSegment = 10;
const char* const kWords[] = {"the", "budget", "meeting", "plan", "spring", "team", "travel", "numbers", "review", "ok"};

// Returns the job's id instead of the job, since the context it was made in closes here; each Page
// later finds its own copy by that id.
QString fillStore(const QString& path)
{
    std::unique_ptr<ModelContext> context = openStore(path);
    auto* job = new TranscribeJob(JobType::audio, "Long meeting", "", "/media/long.m4a");
    job->setJobStatus(JobStatus::completed);
    context->insert(job);
    for (int s = 0; s < segmentCount; ++s) {
        QStringList words;
        // Steps of three through ten words reach every word once: segment 0 takes indexes 0, 3, 6,
        // 9, 2, 5, 8, 1, 4, 7. So "budget" stands exactly once in each segment, 5,000 times in
        // all.
        for (int w = 0; w < wordsPerSegment; ++w)
            words.append(kWords[(s * 7 + w * 3) % 10]);
        // Segments start 3 s apart and last 2.8 s, which ten words of 0.28 s fill exactly; segment
        // 2 runs from 6.0 s to 8.8 s.
        const float start = float(s) * 3.0f;
        auto* segment = new TranscribeSegment(words.join(' '), job, start, start + 2.8f, 2.8f, s);
        for (int w = 0; w < wordsPerSegment; ++w)
            new TranscribeWord(segment, start + 0.28f * float(w), start + 0.28f * float(w + 1), " " + words[w], 0.9f, w);
    }
    context->save();
    return job->id();
}

// The registry and what it needs, over one opened store.
struct Page {
    explicit Page(const QString& path) : context(openStore(path)), settings(*context, scheduler),
        sottovox(*context), marlowave(*context), apple(*context),
        jobList(settings, *context, sottovox, marlowave, nullptr, apple, languageDetect, QDBusConnection("none"))
    {
    }

    // Looks the job up by id in this page's own context. A missing job ends the program, so no
    // figure is taken without one.
    TranscribeJobVM& jobVM(const QString& id)
    {
        for (TranscribeJob* job : context->fetchJobs().value())
            if (job->id() == id)
                return *jobList.getTranscribeJobVM(job);
        std::fprintf(stderr, "the job is missing\n");
        std::exit(1);
    }

    // Members are built in this order and destroyed in reverse. The context comes first because
    // the settings, the engine models and the registry take references to it; the scheduler has to
    // precede the settings, and the registry comes last because it uses nearly all the others.
    std::unique_ptr<ModelContext> context;
    QtScheduler scheduler;
    SystemSettingVM settings;
    SottovoxModelVM sottovox;
    MarlowaveModelVM marlowave;
    AppleModelVM apple;
    LanguageDetectVM languageDetect;
    TranscribeJobListVM jobList;
};

// Stands in for a view filling its first screen: up to 40 rows with three roles each, 120 reads at
// most. The values are dropped, as only the work of producing them counts.
void readFirstRows(const SegmentListModel& model)
{
    for (int row = 0; row < std::min(40, model.rowCount()); ++row)
        for (int role : {SegmentListModel::MarkedTextRole, SegmentListModel::TimeLabelRole, SegmentListModel::RowTintRole})
            model.data(model.index(row), role);
}

void paintFirstTable(QQmlEngine& engine, TranscribeJobVM& vm)
{
    QQmlComponent component(&engine, QmlSetup::viewUrl("TranscriptSegmentTable"));
    std::unique_ptr<QObject> created(
        component.createWithInitialProperties({{"jobVM", QVariant::fromValue<QObject*>(&vm)}}));
    auto* item = qobject_cast<QQuickItem*>(created.get());
    // Declared after the item's owner, so the window is destroyed first.
    QQuickWindow window;
    item->setParentItem(window.contentItem());
    item->setSize(QSizeF(900, 700));
    window.resize(900, 700);
    window.show();
    // Grabbing draws the scene and returns only when the image is there, so the caller's timer
    // covers a finished frame without running an event loop.
    window.grabWindow();
    // Takes the item out of the window's scene before the window goes; the unique_ptr stays its
    // owner and deletes it afterwards.
    item->setParentItem(nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    // Has to be set before the first window sets up its scene graph. The software renderer keeps
    // the figure independent of a graphics card.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 9;
    QTemporaryDir dir;
    const QString path = dir.path() + "/default.store";
    const QString jobId = fillStore(path);
    QmlSetup::prepare();
    // One engine serves all runs and keeps loaded QML types, so the first painted run bears the
    // loading cost and the median evens it out.
    QQmlEngine engine;

    std::vector<double> readOnly, modelBuilt, painted;
    for (int i = 0; i < runs; ++i) {
        // Alternating: the floor (open and read the segments), then with the row model, then with the table.
        for (int step : {0, 1, 2}) {
            QElapsedTimer timer;
            // Started before the Page, so opening the store and building the registry count in all
            // three steps.
            timer.start();
            Page page(path);
            TranscribeJobVM& vm = page.jobVM(jobId);
            // Done in every step, so the row model and the table are measured on top of the same
            // reading.
            vm.transcribeJob()->orderedSegments();
            if (step == 1) {
                SegmentListModel model;
                model.setJobVM(&vm);
                readFirstRows(model);
            } else if (step == 2) {
                paintFirstTable(engine, vm);
            }
            // Read while the page is still open, so closing the store is not counted; the row
            // model or the window has already been destroyed by now and is.
            const double total = double(timer.nsecsElapsed()) / 1e6;
            (step == 0 ? readOnly : step == 1 ? modelBuilt : painted).push_back(total);
        }
    }

    Page page(path);
    TranscribeJobVM& vm = page.jobVM(jobId);
    SegmentListModel model;
    model.setJobVM(&vm);
    const QList<TranscribeSegment*> ordered = vm.transcribeJob()->orderedSegments();
    std::vector<double> search, scan;
    qint64 hits = 0;
    for (int i = 0; i < runs; ++i) {
        // The capital changes from run to run, so no search has the same keyword as the one before
        // it. Both spellings match the same places when case is ignored.
        vm.setSearchKeyword(i % 2 ? "budget" : "Budget");
        search.push_back(elapsedMs([&] {
            vm.searchSegments();
            // Bringing the rows up to date and reading the first ones is timed too, so work put
            // off until the rows are read still shows in the figure.
            model.sync();
            readFirstRows(model);
        }));
        scan.push_back(elapsedMs([&] {
            // Reset in each run, so the printed count is that of one pass. The inner search goes
            // on 6 characters, the length of "budget", after a match: one found at 4 continues
            // from 10.
            hits = 0;
            for (const TranscribeSegment* segment : ordered)
                for (qsizetype at = segment->text().indexOf("budget", 0, Qt::CaseInsensitive); at >= 0;
                     at = segment->text().indexOf("budget", at + 6, Qt::CaseInsensitive))
                    ++hits;
        }));
    }
    // Delivers what the searches left queued before the spies attach, so it is not counted as
    // caused by the edits.
    QCoreApplication::processEvents();

    // The spies cover the whole loop below, typed and plain edits alike: 9 runs make 18 edits. A
    // reset would mean that the rows were rebuilt.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy updates(&model, &QAbstractItemModel::dataChanged);
    TranscribeSegment* edited = ordered.at(segmentCount / 2);
    std::vector<double> typed, saved;
    for (int i = 0; i < runs; ++i) {
        typed.push_back(elapsedMs([&] {
            // The run number makes the text new each time, so every save has a change to write.
            edited->setText(QString("typed edit %1").arg(i));
            page.context->save();
            model.sync();
        }));
        saved.push_back(elapsedMs([&] {
            edited->setText(QString("plain edit %1").arg(i));
            page.context->save();
        }));
        // Brings the model up to date with the plain edit outside both timers; otherwise the next
        // typed edit would also pay for this one.
        model.sync();
    }

    std::printf("segments: %d, words: %d\n", segmentCount, segmentCount * wordsPerSegment);
    std::printf("open, row model and first rows: %.1f ms (floor, reading the segments: %.1f ms; ratio %.2f)\n",
                median(modelBuilt), median(readOnly), median(modelBuilt) / median(readOnly));
    std::printf("open to the first painted table: %.1f ms (goal 300 ms)\n", median(painted));
    std::printf("search over all segments: %.2f ms, %lld matches (goal 20 ms; floor, one plain pass: %.2f ms, %lld hits)\n",
                median(search), (long long)vm.totalMatches(), median(scan), (long long)hits);
    std::printf("typed edit with the table's update: %.3f ms (floor, text and save: %.3f ms); %lld row updates, "
                "%lld rebuilds, %lld inserts\n",
                median(typed), median(saved), (long long)updates.count(), (long long)resets.count(),
                (long long)inserted.count());
    return 0;
}
