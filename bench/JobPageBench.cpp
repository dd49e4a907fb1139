// The job page over one job of 5,000 segments and 50,000 words in a store file: opening the page to its
// first frame, the player's current-segment lookup on each tick, and one search over every segment.
// Each figure stands beside its floor, measured in the same run with alternating repetitions: reading
// the job's segments from the store, a bare binary search over an array of times, one plain substring
// pass over the texts. Goals: the page in 300 ms; a tick in 50 us; a search in 20 ms.
// Usage: jobpage_bench [runs]   (default 9)
#include "JobPageWorld.h"

#include "engines/runners/AppleModelVM.h"
#include "engines/runners/MarlowaveModelVM.h"
#include "engines/runners/SottovoxModelVM.h"
#include "model/ModelContext.h"
#include "model/SecretFileStore.h"
#include "model/SystemSettingVM.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"
#include "model/TranscribeWord.h"
#include "pipeline/TranscribeJobListVM.h"
#include "pipeline/TranscribeJobVM.h"
#include "processing/LanguageDetectVM.h"
#include "ui/jobpage/JobPages.h"
#include "ui/jobpage/MediaBackend.h"
#include "ui/jobpage/MediaPlayerController.h"
#include "ui/jobpage/TranscribeJobViewVM.h"
#include "ui/shell/QmlSetup.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace {

using JobPageWorld::BenchBackend;
using JobPageWorld::ManualScheduler;
using JobPageWorld::World;

// At 2 s a segment the job lasts 10,000 s, which also sets the number of player ticks below.
constexpr int segmentCount = 5000;
constexpr int wordsPerSegment = 10;
constexpr float segmentLength = 2.0f;

// Ten words in a row from these eight use each word once and the first two again, so every segment
// contains "thursday" once or twice.
const QStringList vocabulary{"release", "importer", "budget", "review", "thursday", "team", "issue", "plan"};

// Writes one completed job whose segments and words are tied to it through their constructors;
// only the job itself is passed to insert. The single save comes last, when the whole tree exists.
void fillStore(const QString& path, const QString& media)
{
    auto opened = ModelContext::open(path, std::make_shared<SecretFileStore>(path + ".secrets"));
    ModelContext& context = *opened.value();
    auto* job = new TranscribeJob(JobType::audio, "Long meeting", "", "");
    context.insert(job);
    job->setUrl(QUrl::fromLocalFile(media));
    job->setJobStatus(JobStatus::completed);
    for (int s = 0; s < segmentCount; ++s) {
        const float start = float(s) * segmentLength;
        QStringList words;
        for (int w = 0; w < wordsPerSegment; ++w)
            words.append(vocabulary.at((s * 7 + w) % vocabulary.size()));
        // A segment fills 1.8 s of its 2 s, leaving a gap of 0.2 s before the next. Its ten words
        // of 0.18 s fill those 1.8 s exactly.
        auto* segment = new TranscribeSegment(words.join(' '), job, start, start + segmentLength * 0.9f,
                                              segmentLength * 0.9f, s);
        for (int w = 0; w < wordsPerSegment; ++w)
            new TranscribeWord(segment, start + float(w) * 0.18f, start + float(w + 1) * 0.18f, words.at(w), 0.9f, w);
    }
    context.save();
}

// Takes the values as a copy, so sorting leaves the caller's samples in their order. The vector
// must not be empty.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform plugin when the application object is built, so the variable has to be
    // set before that. A value from the environment is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 9;
    QTemporaryDir dir;
    const QString path = dir.path() + "/default.store";
    const QString media = dir.path() + "/meeting.wav";
    // Creates an empty file so that the job's address points at something that exists.
    // BenchBackend ignores its source, so no audio is needed.
    QFile(media).open(QIODevice::WriteOnly);
    fillStore(path, media);
    // Done once, before the first engine is created and outside every timed stretch.
    QmlSetup::prepare();

    std::vector<double> floorOpen, pageOpen;
    for (int i = 0; i < runs; ++i) {
        for (bool page : {false, true}) {
            // A new world per pass means the segments are read afresh, not found in objects an
            // earlier pass loaded. World, engine and window are all built before the clock starts,
            // so opening the store is in neither figure.
            World world(path);
            TranscribeJob* job = world.jobList.jobs().first();
            ManualScheduler scheduler;
            QQmlEngine engine;
            QQuickWindow window;
            window.resize(1400, 900);
            QElapsedTimer timer;
            timer.start();
            if (!page) {
                job->orderedSegments();
                floorOpen.push_back(double(timer.nsecsElapsed()) / 1e6);
                continue;
            }
            // The last argument supplies the page with a BenchBackend, so no real media player is
            // started or timed.
            JobPages pages({&world.jobList, nullptr, nullptr, &scheduler, {}, [] { return std::make_unique<BenchBackend>(); }});
            QQmlComponent component(&engine, QmlSetup::viewUrl("TranscribeJobView"));
            // The page's view model is handed over as an initial property, so it is in place
            // before the view's bindings are first evaluated.
            auto* item = qobject_cast<QQuickItem*>(
                component.createWithInitialProperties({{"pageVM", QVariant::fromValue(pages.pageFor(job))}}));
            item->setParentItem(window.contentItem());
            item->setSize(QSizeF(1400, 900));
            // Asked for here as well, so that the page figure contains the floor's work even if
            // building the view did not need every segment.
            job->orderedSegments();
            // grabWindow renders the scene and returns only when the image is there, which marks
            // the first frame. The image itself is dropped.
            window.grabWindow();
            pageOpen.push_back(double(timer.nsecsElapsed()) / 1e6);
            // The visual parent set above does not own the item, so it is deleted by hand: after
            // the sample is taken, and before the pages and the engine it depends on go out of
            // scope.
            delete item;
        }
    }

    World world(path);
    TranscribeJob* job = world.jobList.jobs().first();
    const QList<TranscribeSegment*> ordered = job->orderedSegments();
    ManualScheduler scheduler;
    auto backend = std::make_unique<BenchBackend>();
    // Taken before the backend is moved into the player. The move passes on ownership but leaves
    // the object where it is, so the reference still reaches the clock.
    BenchBackend& clock = *backend;
    TranscribeJobVM& jobVM = *world.jobList.getTranscribeJobVM(job);
    MediaPlayerController player(MediaPlayerController::MediaType::audio, jobVM, job, std::move(backend), scheduler);
    // Both calls come before the tick loop, because runAll can only run tasks that have been
    // registered with the scheduler by then.
    player.setUp();
    player.togglePlayPause();
    std::vector<float> starts;
    for (const TranscribeSegment* segment : ordered)
        starts.push_back(segment->start());
    const double total = double(segmentCount) * segmentLength;
    // 10,000 s in steps of 0.2 s make 50,000 ticks, ten to a segment.
    const int ticks = int(total / 0.2);
    std::vector<double> tickNs, floorNs;
    long found = 0;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer timer;
        timer.start();
        for (int t = 0; t < ticks; ++t) {
            // The position must be set before the tasks run, as they read it from the backend. It
            // moves forward through the whole job and jumps back to 0 when the next repetition
            // starts.
            clock.clock = t * 0.2;
            scheduler.runAll();
        }
        tickNs.push_back(double(timer.nsecsElapsed()) / ticks);
        timer.restart();
        // The added 0.1 keeps the times off the segment starts: tick 10 looks up 2.1 and not 2.0,
        // and counts two starts. The sum is printed later, so the compiler cannot drop the loop as
        // unused.
        for (int t = 0; t < ticks; ++t)
            found += std::upper_bound(starts.begin(), starts.end(), float(t * 0.2 + 0.1)) - starts.begin();
        floorNs.push_back(double(timer.nsecsElapsed()) / ticks);
    }

    std::vector<double> searchMs, scanMs;
    int scanned = 0;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer timer;
        timer.start();
        // Clearing the keyword first makes each repetition a change of keyword; otherwise later
        // ones would set the value already there. The clearing is part of the measured time.
        jobVM.setSearchKeyword(QString());
        jobVM.setSearchKeyword("Thursday");
        jobVM.searchSegments();
        searchMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        timer.restart();
        // Counts occurrences, not segments. Two segments in every eight hold the word twice, so
        // one pass gives 5,000 + 1,250 = 6,250.
        scanned = 0;
        for (const TranscribeSegment* segment : ordered)
            scanned += segment->text().count(QLatin1String("thursday"), Qt::CaseInsensitive);
        scanMs.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    // Lets events that are already posted run before the match total is read.
    QCoreApplication::processEvents();

    std::printf("job: %d segments, %d words\n", segmentCount, segmentCount * wordsPerSegment);
    std::printf("page to first frame: %.1f ms (floor, reading the segments: %.1f ms; ratio %.2f)\n", median(pageOpen),
                median(floorOpen), median(pageOpen) / median(floorOpen));
    // Samples are nanoseconds per tick, hence the division by 1000 for microseconds. The last
    // number is only there to use the lookup's result.
    std::printf("player tick with lookup: %.2f us (floor, bare binary search: %.3f us; %ld)\n", median(tickNs) / 1000,
                median(floorNs) / 1000, found % 10);
    std::printf("search over all segments: %.2f ms, %lld matches (floor, one substring pass: %.2f ms, %d)\n",
                median(searchMs), (long long)jobVM.totalMatches(), median(scanMs), scanned);
    return 0;
}
