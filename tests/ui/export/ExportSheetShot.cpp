// Renders an export sheet over sample jobs of a throwaway store and saves a picture of it:
//   export_sheet_shot FORMAT OUT.png    the single-job sheet with FORMAT chosen ("Text", "SRT", ...)
//   export_sheet_shot batch OUT.png     the batch sheet
// scripts/screenshot runs it under a virtual X server.
#include "ShotScheme.h"
#include "ShotSupport.h"

#include "model/ModelContext.h"
#include "model/SegmentSpeaker.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"
#include "ui/export/BatchExportViewVM.h"
#include "ui/export/ExportSettingsVM.h"
#include "ui/shell/QmlSetup.h"
#include "ui/export/TranscribeExportViewVM.h"

#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <utility>

namespace {

// A null speaker or translation means that the segment has none; addJob checks both before using
// them.
struct SampleSegment {
    const char* speaker;
    float start;
    float end;
    const char* text;
    const char* translation;
};

// The rows mix the cases a sheet has to display: a segment without translation, one without
// speaker, quotes in the text and a long gap before the last start time.
constexpr SampleSegment interview[] = {
    {"Anna", 0.0f, 4.5f, "Hello there, and welcome to the quarterly planning call.", "Hallo und willkommen zur Quartalsplanung."},
    {"Ben", 4.5f, 9.25f, "Thanks. Let's start with the budget, then the hiring plan.", "Danke. Beginnen wir mit dem Budget."},
    {"Anna", 9.25f, 15.0f, "The budget is on track; travel came in \"slightly\" under.", nullptr},
    {nullptr, 65.25f, 70.0f, "See you next week.", "Bis nächste Woche."},
};

// Every sample job gets the same four segments and two speakers, so the jobs differ in title,
// media path and status only.
TranscribeJob* addJob(ModelContext& context, const QString& title, JobStatus status)
{
    auto* job = new TranscribeJob(JobType::audio, title, "", "/media/" + title + ".m4a");
    job->setJobStatus(status);
    context.insert(job);
    SegmentSpeaker* speakers[2] = {new SegmentSpeaker("Anna", 0, "#4F46E5"), new SegmentSpeaker("Ben", 1, "#0D9488")};
    job->appendSpeaker(speakers[0]);
    job->appendSpeaker(speakers[1]);
    qint64 position = 0;
    for (const SampleSegment& sample : interview) {
        // Duration is derived from the two times, for example 9.25 - 4.5 = 4.75 for the second
        // row, and positions count up from 0 in table order.
        auto* segment = new TranscribeSegment(sample.text, job, sample.start, sample.end, sample.end - sample.start,
                                              position++);
        // The null check has to come first: a null name compares unequal to "Anna" and would
        // otherwise be given to Ben.
        if (sample.speaker)
            segment->setSpeaker(speakers[QByteArray(sample.speaker) == "Anna" ? 0 : 1]);
        if (sample.translation)
            segment->setTranslatedText(QString::fromUtf8(sample.translation));
    }
    return job;
}

// Returns null after printing the component's errors if the view cannot be created. Otherwise the
// caller owns the window, which in turn owns the sheet.
QQuickWindow* show(QQmlEngine& engine, const QString& view, QObject* viewModel)
{
    QQmlComponent component(&engine, QmlSetup::viewUrl(view));
    // The view model is passed as an initial property so that it is already set when the view's
    // bindings are first evaluated.
    QObject* created = component.isReady()
        ? component.createWithInitialProperties({{"viewModel", QVariant::fromValue(viewModel)}})
        : nullptr;
    auto* item = qobject_cast<QQuickItem*>(created);
    // Catches both a view that failed to load and one whose root is not a visual item, since the
    // cast yields null in either case.
    if (!item) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return nullptr;
    }
    // The sheet as the default window shows it: centred, as tall as that window leaves it.
    auto* window = new QQuickWindow;
    window->resize(1200, 770);
    // Two parents are needed: the QObject parent deletes the item along with the window, and the
    // visual parent makes it appear in the scene.
    item->setParent(window);
    item->setParentItem(window->contentItem());
    item->setSize(QSizeF(item->implicitWidth(), item->implicitHeight()));
    // Centres the sheet by halving the space left over: an item 600 wide in the 1200 wide window
    // starts at x = 300.
    item->setPosition(QPointF((window->width() - item->width()) / 2, (window->height() - item->height()) / 2));
    // Framed by the edge the sheet stack draws over every sheet.
    QQmlComponent edge(&engine, QmlSetup::viewUrl(QStringLiteral("SheetEdge")));
    // The edge is optional: if it cannot be created, the sheet is shown without it.
    if (auto* frame = qobject_cast<QQuickItem*>(edge.create())) {
        frame->setParent(item);
        frame->setParentItem(item);
    }
    return window;
}

// Saves the window's first drawn frame and ends the application (exit code 0 when the file was written).
void captureFirstFrame(QQuickWindow& window, const QString& path)
{
    // The queued connection runs the handler from the window's event loop instead of inside the
    // swap, which may be signalled from a render thread.
    QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&window, path] {
        // More frames can be swapped before the application exits, so the flag makes sure that
        // only the first one is handled.
        static bool done = false;
        if (std::exchange(done, true))
            return;
        // With "--fit" in place of a path, no picture is taken; the exit code then tells whether
        // FitCheck accepts the window.
        if (path == QLatin1String("--fit"))
            return QCoreApplication::exit(FitCheck::fits(window) ? 0 : 1);
        const QImage image = window.grabWindow();
        const bool saved = !image.isNull() && image.save(path);
        if (!saved)
            std::fprintf(stderr, "Could not save a picture to %s\n", qPrintable(path));
        QCoreApplication::exit(saved ? 0 : 1);
    }, Qt::QueuedConnection);
}

} // namespace

// Exits with 2 for wrong arguments, 1 if the store, the view, the save or the picture fails, and 0
// on success.
int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: export_sheet_shot FORMAT|batch OUT.png\n");
        return 2;
    }
    const QString choice = QString::fromLocal8Bit(argv[1]);
    // Declared before the store, so the directory is removed only after the store has been
    // destroyed.
    QTemporaryDir home;
    const std::unique_ptr<ModelContext> store = ShotSupport::openStore(home);
    if (!store)
        return 1;
    ModelContext& context = *store;
    TranscribeJob* job = addJob(context, "Quarterly planning", JobStatus::completed);

    QmlSetup::prepare();
    ShotScheme::apply();
    QQmlEngine engine;
    // Declared after the store and the engine, so the view model is destroyed before either of
    // them and before the jobs it refers to.
    std::unique_ptr<QObject> viewModel;
    QQuickWindow* window = nullptr;
    if (choice == "batch") {
        // The running job is there to show how the batch sheet marks a transcript it will skip.
        const QList<TranscribeJob*> jobs{job, addJob(context, "Weekly sync", JobStatus::completed),
                                         addJob(context, "Customer interview (draft)", JobStatus::running)};
        viewModel = std::make_unique<BatchExportViewVM>(jobs, Scheduler::system());
        window = show(engine, "BatchExportView", viewModel.get());
    } else {
        auto sheet = std::make_unique<TranscribeExportViewVM>(job);
        sheet->settings()->setFormatTitle(choice);
        // Has to follow the format choice, because switching to SRT or VTT turns speakers off.
        sheet->settings()->setShowSpeakers(true);
        viewModel = std::move(sheet);
        window = show(engine, "TranscribeExportView", viewModel.get());
    }
    // A true result from save() means failure, so this stops both on a missing window and on a
    // store that could not be written.
    if (!window || context.save())
        return 1;
    // Connected before the window is shown, so the first frame cannot be missed.
    captureFirstFrame(*window, QString::fromLocal8Bit(argv[2]));
    ShotScheme::paint(*window);
    window->show();
    const int code = app.exec();
    // The window's items use the view model and the engine, so it is deleted by hand before those
    // two locals go out of scope.
    delete window;
    return code;
}
