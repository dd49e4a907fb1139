// Renders the job side panel over a sample job of a throwaway store and saves a picture of it:
//   side_panel_shot settings|speakers|translate|notes|info|translating|diarisation-failed|diarised|reflow-cpl|reflow-wpl OUT.png
// scripts/screenshot runs it under a virtual X server.
#include "../support/ShotScheme.h"
#include "../support/ShotSupport.h"
#include "MainWindowFixture.h"
#include "OnboardingFixture.h"

#include "engines/runners/SpeakerDiarizationVM.h"
#include "model/SegmentSpeaker.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"
#include "pipeline/TranscribeJobListVM.h"
#include "pipeline/TranscribeJobVM.h"
#include "processing/TranslationVM.h"
#include "ui/shell/GlobalContextVM.h"
#include "ui/shell/PopupTextVM.h"
#include "ui/shell/QmlSetup.h"
#include "ui/sidepanel/JobSidePanelVM.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <cstdio>

namespace {

// The order matters: a state's index here is passed to requestTab as the tab number, so "notes"
// opens tab 3.
const QStringList tabStates{"settings", "speakers", "translate", "notes", "info"};
// States that are not tabs of their own: three open a tab and change what it shows, two show the
// reflow sheet instead of the panel.
const QStringList otherStates{"translating", "diarisation-failed", "diarised", "reflow-cpl", "reflow-wpl"};

TranscribeJob* sampleJob(ModelContext& context)
{
    auto* job = new TranscribeJob(JobType::audio, "Quarterly planning", "", "/media/planning.m4a");
    context.insert(job);
    job->setDesc(QStringLiteral("The team reviews the budget and the hiring plan."));
    job->setModel(QStringLiteral("ggml-base"));
    job->setLanguage(QStringLiteral("en"));
    job->setDuration(1325.4);
    job->setSourceUrl(QStringLiteral("https://example.org/recordings/quarterly-planning"));
    job->setNotes(QStringLiteral("Follow up with finance about travel."));
    job->setShowSpeakers(true);
    job->setTranslateLanguge(QStringLiteral("es"));
    auto* anna = new SegmentSpeaker("Anna", 0, QStringLiteral("#0A84FF"));
    auto* ben = new SegmentSpeaker("Ben", 1, QStringLiteral("#30D158"));
    job->appendSpeaker(anna);
    job->appendSpeaker(ben);
    const char* texts[] = {"Good morning everyone.", "The budget is on track.", "Travel came in under.", "Any questions?"};
    // Four segments of three seconds, 0 to 12 s, with the speakers taking turns: even ones go to
    // Anna, odd ones to Ben. The spans of the "diarised" state below are cut to these times.
    for (int i = 0; i < 4; ++i)
        (new TranscribeSegment(QString::fromLatin1(texts[i]), job, float(i * 3), float(i * 3 + 3), 3.0f, i))
            ->setSpeaker(i % 2 ? ben : anna);
    return job;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    // With any other number of arguments the state stays empty, matches neither list and ends in
    // the usage message. Past that check, argv[2] is known to exist.
    const QString state = argc == 3 ? QString::fromLocal8Bit(argv[1]) : QString();
    const bool sheet = state == "reflow-cpl" || state == "reflow-wpl";
    if (!tabStates.contains(state) && !otherStates.contains(state)) {
        std::fprintf(stderr, "usage: side_panel_shot %s OUT.png|--hold\n", qPrintable((tabStates + otherStates).join('|')));
        return 2;
    }
    OnboardingFixture onboarding;
    GlobalContextVM globalContext;
    MainWindowFixture registry(onboarding, globalContext, onboarding.clock);
    PopupTextVM popup(onboarding.clock);
    TranscribeJob* job = sampleJob(*onboarding.context);
    registry.jobList->prependJob(job);
    TranscribeJobVM* jobVM = registry.jobList->getTranscribeJobVM(job);

    QmlSetup::prepare();
    ShotScheme::apply();
    QQmlEngine engine;
    // Set before the view is created, because its bindings look the name up then.
    engine.rootContext()->setContextProperty("popupTextVM", &popup);
    QQmlComponent component(&engine, QmlSetup::viewUrl(sheet ? "ReflowSettingsSheet" : "JobSidePanel"));
    // The job's view model goes in as an initial property, so it is already there when the view's
    // first bindings run.
    auto* item = qobject_cast<QQuickItem*>(
        component.isReady() ? component.createWithInitialProperties({{"jobVM", QVariant::fromValue<QObject*>(jobVM)}})
                            : nullptr);
    // Covers a component that failed to load, one that could not be created, and a root object
    // that is not a visual item.
    if (!item) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    // The sheet at the size it asks for, which grows with the text.
    const QSize size = sheet ? QSizeF(item->implicitWidth(), item->implicitHeight()).toSize() : QSize(450, 560);
    QQuickWindow window;
    // The title names the window on the accessibility bus, where a test finds it by that name.
    window.setTitle(sheet ? "Reflow" : "Side Panel");
    // Being created does not place the item in a window; it is drawn once its visual parent is the
    // window's content item.
    item->setParentItem(window.contentItem());
    item->setSize(size);
    window.resize(size);
    // Its wrapped lines make the sheet taller once it has its width.
    if (sheet)
        QObject::connect(item, &QQuickItem::implicitHeightChanged, &window, [item, &window] {
            // Only the height follows the implicit size. The width stays as it is, so the text
            // does not wrap anew and set off another round.
            const QSize grown = QSizeF(item->width(), item->implicitHeight()).toSize();
            item->setSize(grown);
            window.resize(grown);
        });
    ShotScheme::paint(window);
    window.show();
    if (sheet && state == "reflow-wpl")
        qvariant_cast<QObject*>(item->property("sheetVM"))->setProperty("modeIndex", 1);
    // The reflow sheet has no such child, so findChild gives null and the tab and run states are
    // skipped for it.
    if (auto* panel = item->findChild<JobSidePanelVM*>("side-panel-vm")) {
        // -1 for a state that is not a tab, which then falls through to a fixed choice: tab 1 for
        // the two diarisation states, tab 2 for "translating".
        const qsizetype tab = tabStates.indexOf(state);
        const bool speakersTab = state == "diarisation-failed" || state == "diarised";
        panel->requestTab(tab >= 0 ? int(tab) : speakersTab ? 1 : 2);
        if (state == "diarisation-failed") {
            // Set before diarize is called, so the run already sees it.
            qputenv("REGISTRY_URL", "http://127.0.0.1:9"); // no models and no hub: the download fails here
            registry.jobList->getSpeakerDiarizationVM(job)->diarize({});
        }
        if (state == "diarised") {
            // The end of a run: its spans applied, then the runner idle again.
            using marlowave::TimedSpeakerSegment;
            SpeakerDiarizationVM* diarization = registry.jobList->getSpeakerDiarizationVM(job);
            // The flag goes up and down around the results, so whatever watches it sees a run
            // begin and end as it would with a real one.
            diarization->setIsProcessing(true);
            // One span per sample segment, three seconds each. They carry three speaker labels,
            // while the job starts with two speakers, so the picture includes a result that
            // differs from the sample.
            diarization->applyResults(
                {TimedSpeakerSegment{"", "1", {}, 0, 3, 1}, TimedSpeakerSegment{"", "2", {}, 3, 6, 1},
                 TimedSpeakerSegment{"", "1", {}, 6, 9, 1}, TimedSpeakerSegment{"", "3", {}, 9, 12, 1}});
            diarization->setIsProcessing(false);
        }
        if (state == "translating") {
            TranslationVM* translation = registry.jobList->getTranslationVM(job);
            // No translation is started; the flag and a progress of 42 % alone put the tab into
            // its running look, which then holds still for the picture.
            translation->setIsTranslating(true);
            translation->setProgress(0.42);
        }
    }
    // A failed diarisation is pictured once its download has given up and the panel says why.
    SpeakerDiarizationVM* diarization = registry.jobList->getSpeakerDiarizationVM(job);
    // The condition is true at once for all states but "diarisation-failed", which must wait for
    // an error and an idle runner. The lambda refers to locals of main, which live on while
    // app.exec() runs.
    ShotSupport::saveWhen(window, QString::fromLocal8Bit(argv[2]), [&] {
        return state != "diarisation-failed" || (diarization->hasError() && !diarization->isProcessing());
    });
    return app.exec();
}
