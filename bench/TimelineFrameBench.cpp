// The job page's timeline while a three-hour job of 2,500 segments plays, zoomed in to ten seconds across,
// at 1,200 px: a private X server (Xvfb) is started, the timeline view shown on it, and each frame's time
// taken from the window's own signals, from the start of the frame (beforeSynchronizing) to its swap
// (frameSwapped). The playback clock runs at real speed and the player's tick runs every frame, so the
// view pages as playback leaves it. Prints the median, p95 and slowest frame. Goal: p95 under 16 ms.
// Usage: timeline_frame_bench [frames]   (default 1200)
#include "JobPageWorld.h"

#include "engines/runners/AppleModelVM.h"
#include "engines/runners/MarlowaveModelVM.h"
#include "engines/runners/SottovoxModelVM.h"
#include "model/ModelContext.h"
#include "model/SecretFileStore.h"
#include "model/SystemSettingVM.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"
#include "pipeline/TranscribeJobListVM.h"
#include "pipeline/TranscribeJobVM.h"
#include "processing/LanguageDetectVM.h"
#include "ui/jobpage/JobPages.h"
#include "ui/jobpage/MediaBackend.h"
#include "ui/jobpage/MediaPlayerController.h"
#include "ui/jobpage/TimelineVM.h"
#include "ui/jobpage/TranscribeJobViewVM.h"
#include "ui/shell/QmlSetup.h"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

namespace {

using JobPageWorld::BenchBackend;
using JobPageWorld::ManualScheduler;
using JobPageWorld::World;

// A private display server comes up first, then run() generates the media and the store, shows the
// view on that display and waits until the timeline is ready. After zooming and starting playback,
// the measuring loop drives itself: each swapped frame records its time, moves the fake playback
// clock, runs the scheduler's waiting work and asks for the next frame. The backend's clock is
// shared between the page's player and this loop, so the order matters: display, application,
// page, ready state, playback, measurement.
constexpr int segmentCount = 2500;
constexpr double threeHours = 3 * 3600;
constexpr double secondsAcross = 10;

const QStringList vocabulary{"release", "importer", "budget", "review", "thursday", "team", "issue", "plan"};

void fillStore(const QString& path, const QString& media)
{
    auto opened = ModelContext::open(path, std::make_shared<SecretFileStore>(path + ".secrets"));
    ModelContext& context = *opened.value();
    auto* job = new TranscribeJob(JobType::audio, "Three-hour meeting", "", "");
    context.insert(job);
    job->setUrl(QUrl::fromLocalFile(media));
    job->setDuration(threeHours);
    job->setJobStatus(JobStatus::completed);
    // 10,800 s over 2,500 segments is 4.32 s each. A segment fills nine tenths of its slot:
    // segment 1 runs from 4.32 s to 8.208 s, leaving a gap of 0.432 s before the next.
    const double each = threeHours / segmentCount;
    for (int s = 0; s < segmentCount; ++s) {
        QStringList words;
        // Ten words from a list of eight, so the last two repeat the first two. Segment 0 starts
        // at "release" and segment 1 at index 7, "plan", so neighbouring segments differ.
        for (int w = 0; w < 10; ++w)
            words.append(vocabulary.at((s * 7 + w) % vocabulary.size()));
        new TranscribeSegment(words.join(' '), job, float(s * each), float((s + 0.9) * each), float(0.9 * each), s);
    }
    context.save();
}

// Takes a copy, so sorting leaves the caller's order alone; needs at least one value. With 1,200
// values, p = 0.5 reads index 600, and p = 1.0 gives 1,200, which is clamped to 1,199, the slowest
// frame.
double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size())))];
}

// A private X server; its display number is what it writes on its standard output.
bool startXServer(QProcess& server)
{
    // With -displayfd the server picks a free display number itself, so the bench does not collide
    // with a display already in use. The screen is larger than the 1200 by 160 window shown on it.
    server.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1400x400x24", "-nolisten", "tcp"});
    if (!server.waitForStarted() || !server.waitForReadyRead(60000))
        return false;
    const QByteArray display = server.readLine().trimmed();
    if (display.isEmpty())
        return false;
    // QGuiApplication reads both variables when it is constructed, so they must be set before
    // run() begins. A server that answers "99" gives ":99".
    qputenv("DISPLAY", ":" + display);
    qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}

} // namespace

// Holds the application, the window and the page in its own scope, so they are destroyed before
// main() stops the X server they are connected to.
int run(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    // At least ten frames, so the percentiles have values to work on; an argument that is not a
    // number counts as 0 and becomes 10.
    const int frames = argc > 1 ? std::max(10, atoi(argv[1])) : 1200;
    QTemporaryDir dir;
    const QString path = dir.path() + "/default.store";
    const QString media = dir.path() + "/meeting.wav";
    QProcess ffmpeg;
    // The length d=10800 is written out here and has to agree with threeHours. The tone swells and
    // fades about every 2.4 s, which gives the waveform a changing outline.
    ffmpeg.start("ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                            "aevalsrc=0.6*sin(2*PI*180*t)*abs(sin(1.3*t)):s=8000:d=10800", media});
    if (!ffmpeg.waitForFinished(-1) || ffmpeg.exitCode() != 0) {
        std::fprintf(stderr, "timeline_frame_bench: ffmpeg could not make the media\n");
        return 1;
    }
    fillStore(path, media);
    QmlSetup::prepare();

    World world(path);
    TranscribeJob* job = world.jobList.jobs().first();
    ManualScheduler scheduler;
    BenchBackend* clock = nullptr;
    // The page side owns the backend; the raw pointer is kept only to move its time. The factory
    // has to have run before the first frame handler uses clock.
    JobPages pages({&world.jobList, nullptr, nullptr, &scheduler, {}, [&clock] {
                        auto backend = std::make_unique<BenchBackend>();
                        clock = backend.get();
                        return backend;
                    }});
    auto* page = qobject_cast<TranscribeJobViewVM*>(pages.pageFor(job));
    auto* timeline = qobject_cast<TimelineVM*>(page->timeline());
    world.jobList.getTranscribeJobVM(job)->setShowWaveView(true);

    QQmlEngine engine;
    QQuickWindow window;
    QQmlComponent component(&engine, QmlSetup::viewUrl("TimelineView"));
    auto* item = qobject_cast<QQuickItem*>(
        component.createWithInitialProperties({{"timeline", QVariant::fromValue<QObject*>(timeline)}}));
    if (!item) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    // The view is a plain item, not a window, so it is drawn only once it hangs under the window's
    // content item.
    item->setParentItem(window.contentItem());
    window.resize(1200, 160);
    item->setSize(QSizeF(1200, 160));
    window.show();
    // Events keep being processed while the timeline loads. An "empty" state ends the bench with
    // the timeline's own message instead of waiting on.
    while (timeline->state() != "ready") {
        if (timeline->state() == "empty") {
            std::fprintf(stderr, "timeline_frame_bench: %s\n", qPrintable(timeline->message()));
            return 1;
        }
        app.processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    // The factor is the wanted span over the present one, so the result does not rest on the zoom
    // the view opened with: from 10,800 s across it would be about 0.00093.
    timeline->zoomBy(secondsAcross / timeline->secondsAcross(), 0);
    qobject_cast<MediaPlayerController*>(page->player())->togglePlayPause();

    const auto measure = [&] {
        std::vector<double> work;
        QElapsedTimer playing;
        QElapsedTimer frame;
        playing.start();
        // Qt may emit this on the render thread. A direct connection starts the timer at the
        // moment of the signal; a queued one would start it late.
        QMetaObject::Connection started = QObject::connect(&window, &QQuickWindow::beforeSynchronizing, &window,
                                                           [&] { frame.start(); }, Qt::DirectConnection);
        // Queued, so the handler runs on the window's own thread, where it may touch the scheduler
        // and the window. The time read here therefore includes the wait until that thread takes
        // the event.
        QMetaObject::Connection swapped = QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] {
            // A frame that began before the connections were made can still report its swap; the
            // timer has not started then, and the frame is left out.
            if (frame.isValid())
                work.push_back(double(frame.nsecsElapsed()) / 1e6);
            if (int(work.size()) >= frames)
                return app.quit();
            // Playback starts ten minutes in and follows elapsed time, not the frame count: 20 s
            // into the run the clock says 620, and a slow frame makes the next step larger.
            clock->clock = 600 + double(playing.nsecsElapsed()) / 1e9;
            scheduler.runAll();
            // Qt Quick draws on request, so without this the chain of frames, and with it the
            // event loop, would not go on.
            window.update();
        }, Qt::QueuedConnection);
        window.update();
        app.exec();
        // Both handlers hold references to this lambda's locals, so they must be gone before it
        // returns.
        QObject::disconnect(started);
        QObject::disconnect(swapped);
        return work;
    };
    const std::vector<double> work = measure();
    std::printf("timeline at 1200 px, %d segments over 3 h, %.0f s across, playing: %zu frames\n", segmentCount,
                secondsAcross, work.size());
    std::printf("frame time (sync to swap): median %.2f ms  p95 %.2f ms  slowest %.2f ms\n", percentile(work, 0.5),
                percentile(work, 0.95), percentile(work, 1.0));
    std::printf("goal (p95 <= 16 ms): %s\n", percentile(work, 0.95) <= 16 ? "met" : "missed");
    return 0;
}

int main(int argc, char** argv)
{
    QProcess server;
    if (!startXServer(server)) {
        std::fprintf(stderr, "timeline_frame_bench: Xvfb did not start\n");
        return 1;
    }
    // The status is kept so that the server is stopped after a failed run as well.
    const int status = run(argc, argv);
    server.terminate();
    server.waitForFinished();
    return status;
}
