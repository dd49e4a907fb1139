// Renders the job page's transcript views over a sample job of a throwaway store and saves a picture:
//   transcript_shot table|menu|running-text|rules OUT.png
// table: current, editing and favourite rows; menu: a row's context menu with the job's speakers;
// running-text: the running text with search hits and the current hit; rules: rows that break subtitle rules. scripts/screenshot runs it.
#include "ShotScheme.h"
#include "ShotSupport.h"

#include "engines/runners/AppleModelVM.h"
#include "engines/runners/MarlowaveModelVM.h"
#include "engines/runners/SottovoxModelVM.h"
#include "model/QtScheduler.h"
#include "model/SegmentSpeaker.h"
#include "model/SystemSettingVM.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"
#include "pipeline/TranscribeJobListVM.h"
#include "pipeline/TranscribeJobVM.h"
#include "processing/LanguageDetectVM.h"
#include "ui/jobpage/SegmentEditSession.h"
#include "ui/shell/QmlSetup.h"

#include <QDBusConnection>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

// One spoken line of the sample. A null translation means the segment gets none; lines with the
// same speaker name share one speaker object.
struct Line {
    const char* speaker;
    const char* text;
    const char* translation;
};

const Line kLines[] = {
    {"Anna", "Good morning, everyone. Let's look at the budget first.", "Guten Morgen zusammen."},
    {"Ben", "The budget is on track; travel came in under plan.", "Das Budget liegt im Plan."},
    {"Anna", "Good. What about the hiring plan for the spring?", nullptr},
    {"Ben", "Two engineers, starting in April. The budget covers both.", "Zwei Ingenieure ab April."},
    {"Clara", "I'll send the <draft> offer letters & schedule this week.", nullptr},
    {"Anna", "Then we meet again next Monday to close the budget.", "Dann treffen wir uns am Montag."},
};

// Builds the sample job inside the given context and returns it unsaved, so the caller can still
// adjust segments before it saves.
TranscribeJob* sampleJob(ModelContext& context)
{
    auto* job = new TranscribeJob(JobType::audio, "Planning", "", "/media/Planning.m4a");
    job->setJobStatus(JobStatus::completed);
    job->setShowSpeakers(true);
    job->setShowTranslate(true);
    job->setShowMilliseconds(true);
    context.insert(job);
    const char* colors[] = {"#1E90FF", "#2E8B57", "#FF8C00"};
    qint64 position = 0;
    for (const Line& line : kLines) {
        // Speakers are created at their first line and reused afterwards, giving Anna index 0, Ben
        // 1 and Clara 2. The index also picks the colour, and the modulo keeps it inside the array
        // if more names are added.
        SegmentSpeaker* speaker = nullptr;
        for (SegmentSpeaker* known : job->speakers())
            if (known->name() == QLatin1String(line.speaker))
                speaker = known;
        if (!speaker) {
            const qint64 index = job->speakers().size();
            speaker = new SegmentSpeaker(line.speaker, index, QString::fromLatin1(colors[index % 3]));
            job->appendSpeaker(speaker);
        }
        const float start = float(position) * 4.5f;
        auto* segment = new TranscribeSegment(line.text, job, start, start + 4.2f, 4.2f, position++);
        segment->setSpeaker(speaker);
        if (line.translation)
            segment->setTranslatedText(QString::fromUtf8(line.translation));
    }
    // Row 3 is also the one main() makes current, so the picture shows a row that is current and
    // favourite at once, next to one that is only favourite.
    job->orderedSegments().at(3)->setFavorite(true);
    job->orderedSegments().at(4)->setFavorite(true);
    return job;
}

} // namespace

// Returns 2 when no known state was given and 1 when the store or the view cannot be opened;
// otherwise the event loop's exit code. The objects below refer to the ones declared before them,
// so their order also gives the right order of destruction.
int main(int argc, char** argv)
{
    // Declared first so that it is destroyed last: the directory is removed only after the store
    // and the view models using it are gone.
    QTemporaryDir home;
    ShotSupport::useHome(home);
    QGuiApplication app(argc, argv);
    const QString state = ShotSupport::stateArgument(argc, argv, {"table", "menu", "running-text", "rules"},
                                                             "transcript_shot");
    if (state.isEmpty())
        return 2;
    const std::unique_ptr<ModelContext> store = ShotSupport::openStore(home);
    if (!store)
        return 1;
    ModelContext& context = *store;
    TranscribeJob* job = sampleJob(context);
    if (state == "rules") {
        // Ben's first line read in 2 s, far over 17 characters a second, and Clara's running into the next.
        job->orderedSegments().at(1)->setEnd(6.5f);
        job->orderedSegments().at(4)->setEnd(22.6f);
    }
    // Saved after the changes above, so the stored job matches the one on screen.
    context.save();
    QtScheduler scheduler;
    SystemSettingVM settings(context, scheduler);
    SottovoxModelVM sottovox(context);
    MarlowaveModelVM marlowave(context);
    AppleModelVM apple(context);
    LanguageDetectVM languageDetect;
    // No connection is ever registered under the name "none", so this one is disconnected and the
    // list reaches no session or system bus.
    TranscribeJobListVM jobList(settings, context, sottovox, marlowave, nullptr, apple, languageDetect,
                                QDBusConnection(QStringLiteral("none")));
    TranscribeJobVM& vm = *jobList.getTranscribeJobVM(job);

    // The playing segment is there when the page opens, so the table starts at the top.
    if (state != "running-text")
        vm.setCurrentSegment(job->orderedSegments().at(3));
    QmlSetup::prepare();
    ShotScheme::apply();
    QQmlEngine engine;
    const QString view = state == "running-text" ? "RunningTextView" : "TranscriptSegmentTable";
    QQmlComponent component(&engine, QmlSetup::viewUrl(view));
    // The job's view model is handed over as an initial property, so it is set before the view's
    // bindings are first evaluated. A component that failed to load gives a null item and ends in
    // the error branch below, which prints the QML errors.
    auto* item = qobject_cast<QQuickItem*>(
        component.isReady() ? component.createWithInitialProperties({{"jobVM", QVariant::fromValue<QObject*>(&vm)}})
                            : nullptr);
    if (!item) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    QQuickWindow window;
    // An item without a parent item is not drawn. Nothing resizes it along with the window, so
    // both get the same size explicitly.
    item->setParentItem(window.contentItem());
    item->setSize(QSizeF(860, 560));
    window.resize(860, 560);
    ShotScheme::paint(window);
    window.show();

    const QList<TranscribeSegment*> ordered = job->orderedSegments();
    // Set in every state, so the table pictures carry search marks too.
    vm.setSearchKeyword("budget");
    // The search delivers its hits through the event loop, which is not running yet, so the step
    // to the next hit waits 50 ms. It moves the emphasis from the first hit to the second.
    if (state == "running-text") {
        QTimer::singleShot(50, &vm, [&vm] { vm.nextMatch(); });
    } else {
        // The edit session belongs to the table view and is reached through its property; the
        // running text view takes the other branch.
        auto* session = qobject_cast<SegmentEditSession*>(item->property("session").value<QObject*>());
        if (state != "rules")
            session->startTextEdit(ordered.at(1));
        // The menu opens once the loop runs and the rows have had time to appear. The lambda holds
        // a reference to the local list, which stays valid because main() does not return before
        // exec() does. The QML function takes its argument as a QVariant, hence the wrapping.
        if (state == "menu")
            QTimer::singleShot(100, item, [item, &ordered] {
                QObject* menu = item->findChild<QObject*>("segment-menu");
                QMetaObject::invokeMethod(menu, "openFor", Q_ARG(QVariant, QVariant::fromValue<QObject*>(ordered.at(0))));
            });
    }
    // Set up before exec(), since taking the picture needs the event loop to render the window.
    ShotSupport::saveWhen(window, QString::fromLocal8Bit(argv[2]));
    return app.exec();
}
