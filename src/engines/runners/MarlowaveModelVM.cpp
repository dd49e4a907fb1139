/*
 * Offers a fixed table of models as rows, runs their downloads on the global thread pool and
 * removes their files again. A download goes from downloadModel to a pool thread, and its outcome
 * is queued back to the main thread for downloadFinished, which updates the row and the store.
 * Meanwhile a repeating scheduler task for that id moves the progress bar through tick, by ticks
 * elapsed and not by bytes received. A row may be gone before its download ends, so timers are
 * keyed by id and the pool thread holds guarded pointers.
 */
#include "engines/runners/MarlowaveModelVM.h"

#include "engines/runners/ModelRootPath.h"
#include "model/Console.h"
#include "model/ModeContextService.h"
#include "model/ModelContext.h"
#include "model/SottovoxModel.h"

#include "marlowave/AsrModels.h"
#include "marlowave/DownloadUtils.h"
#include "marlowave/PublishedModels.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <iterator>

namespace {

struct BuiltInModel {
    const char* id;
    const char* name;
    const char* volumn;
    const char* desc;
    bool recommended;
    // Ticks of 500 ms until the simulated bar reaches its ceiling: 200 take 100 s, 300 take 150 s.
    int progressTicks;
};

const BuiltInModel kBuiltInModels[] = {
    {"Marlowave_v2", "Parakeet V2", "476 MB", "English-only ASR model. Optimized for speed and accuracy.", false, 200},
    {"Marlowave_v3", "Parakeet V3", "494 MB", "Optimized for speed and accuracy. Supports 25+ European languages.", true, 300},
};

// For an id outside the table: 240 ticks of 500 ms, so two minutes.
constexpr int otherProgressTicks = 240;

// Why no download can give the row's model: a version without a published convertible file.
std::optional<QString> unavailableReason(const SottovoxModel& row)
{
    const std::optional<AsrModelVersion> version = row.asrModelVersion();
    // A row without a version gets no reason here; downloadModel reports that case itself.
    if (!version)
        return std::nullopt;
    const marlowave::PublishedModel* published = marlowave::PublishedModels::find(
        *version == AsrModelVersion::v2 ? marlowave::Repo::parakeetV2 : marlowave::Repo::parakeet);
    if (!published || published->unavailableReason.empty())
        return std::nullopt;
    return QString::fromStdString(published->unavailableReason);
}

// The index must be valid for kBuiltInModels, as it is not checked; the owner frees the row
// through Qt parenting.
SottovoxModel* makeRow(int index, QObject* owner)
{
    const BuiltInModel& model = kBuiltInModels[index];
    auto* row = new SottovoxModel(model.id, model.name, model.volumn, QString(model.desc), model.id, false, std::nullopt,
                                  ModelType::marlowave, false, model.recommended);
    // Set after construction because the reason depends on the version read from the finished row.
    row->setUnavailableReason(unavailableReason(*row));
    row->setParent(owner);
    return row;
}

// Every value but v2 becomes v3, so a further version needs its own case here and in
// unavailableReason.
marlowave::AsrModelVersion packageVersion(AsrModelVersion version)
{
    return version == AsrModelVersion::v2 ? marlowave::AsrModelVersion::v2 : marlowave::AsrModelVersion::v3;
}

} // namespace

MarlowaveModelVM::MarlowaveModelVM(ModelContext& modelContext, QObject* parent)
    : MarlowaveModelVM(modelContext, Scheduler::system(), parent)
{
}

MarlowaveModelVM::MarlowaveModelVM(ModelContext& modelContext, Scheduler& scheduler, QObject* parent)
    : EngineModelCatalogue(modelContext, parent), m_modelContext(modelContext), m_scheduler(scheduler)
{
    for (int i = 0; i < int(std::size(kBuiltInModels)); ++i)
        m_initialModels.append(makeRow(i, this));
    // Queued, so whoever creates the object can connect to its signals before the first fetch
    // runs.
    QMetaObject::invokeMethod(this, &MarlowaveModelVM::fetchModels, Qt::QueuedConnection);
}

MarlowaveModelVM::~MarlowaveModelVM()
{
    // The repeating tasks capture a bare this, so none may outlive the object.
    for (const Timer& timer : std::as_const(m_timers))
        m_scheduler.cancel(timer.task);
}

QString MarlowaveModelVM::modelRoot()
{
    return QString::fromStdString(marlowave::DownloadUtils::defaultModelsRoot());
}

int MarlowaveModelVM::progressTicks(const QString& id)
{
    for (const BuiltInModel& model : kBuiltInModels)
        if (id == model.id)
            return model.progressTicks;
    return otherProgressTicks;
}

SottovoxModel* MarlowaveModelVM::listedRow(const QString& id) const
{
    const QList<SottovoxModel*> rows = models();
    const auto found = std::find_if(rows.begin(), rows.end(), [&](SottovoxModel* row) { return row->id() == id; });
    return found == rows.end() ? nullptr : *found;
}

void MarlowaveModelVM::fetchModels()
{
    publishMergedWithStore(m_initialModels, ModelType::marlowave, QStringLiteral("⚠️ Failed to fetch Marlowave models: "));
}

void MarlowaveModelVM::downloadModel(SottovoxModel* row)
{
    if (!startDownloading(row))
        return;
    // Copied now, because the row may no longer exist when the download ends.
    const QString id = row->id();
    emit changed();
    const std::optional<AsrModelVersion> version = row->asrModelVersion();
    // No timer runs yet on this path; downloadFinished still clears the downloading state and
    // emits both signals.
    if (!version)
        return downloadFinished(id, row, {}, QStringLiteral("this row names no Parakeet model"));
    startProgressTimer(id);
    // The package's download blocks while it fetches and converts, so it runs off the main thread.
    const QPointer<MarlowaveModelVM> self(this);
    const QPointer<SottovoxModel> weakRow(row);
    const marlowave::AsrModelVersion wanted = packageVersion(*version);
    QThreadPool::globalInstance()->start([self, weakRow, id, wanted] {
        const auto folder = marlowave::AsrModels::download(std::nullopt, false, wanted);
        // One of path and failure stays empty; downloadFinished takes an empty failure as success.
        const QString path = folder ? QString::fromStdString(folder.value()) : QString();
        const QString failure = folder ? QString() : QString::fromStdString(folder.error().description());
        // Posted to the application object, which does not depend on this one still existing; self
        // is then tested on the main thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, weakRow, id, path, failure] {
                if (self)
                    self->downloadFinished(id, weakRow, path, failure);
            },
            Qt::QueuedConnection);
    });
}

// The row is null if it was destroyed during the download. A failure is then reported under the
// id, a success stores nothing, and both signals are emitted either way.
void MarlowaveModelVM::downloadFinished(const QString& id, SottovoxModel* row, const QString& folder,
                                        const QString& failure)
{
    stopProgressTimer(id);
    if (!failure.isEmpty()) {
        printLine("❌ Download failed for " + (row ? row->name() : id) + ": " + failure);
        reportDownloadFailure(row, row ? row->name() : id, "Download failed: " + failure);
    } else if (row) {
        row->setProgress(1.0);
        row->setIsDownloaded(true);
        row->setDownloadedAt(m_scheduler.now());
        row->setModelFolderName(folder);
        // Inserted only after the folder and the downloaded state are set, so the save that
        // follows includes them.
        m_modelContext.insert(row);
        ModeContextService::saveContext(m_modelContext);
    }
    if (row) {
        row->setProgress(std::nullopt);
        row->setIsDownloading(false);
    }
    emit changed();
    emit downloadEnded(id);
}

void MarlowaveModelVM::startProgressTimer(const QString& id)
{
    // Inserting over an existing entry would lose its task id, and that task could no longer be
    // cancelled.
    stopProgressTimer(id);
    const Scheduler::TaskId task = m_scheduler.repeat(tickInterval, [this, id] { tick(id); });
    m_timers.insert(id, Timer{task, 0, progressTicks(id)});
}

void MarlowaveModelVM::stopProgressTimer(const QString& id)
{
    if (const auto timer = m_timers.constFind(id); timer != m_timers.constEnd()) {
        m_scheduler.cancel(timer->task);
        m_timers.erase(timer);
    }
}

// A download that has ended stops its bar before it could show a value again.
void MarlowaveModelVM::tick(const QString& id)
{
    SottovoxModel* row = listedRow(id);
    const auto timer = m_timers.find(id);
    if (timer == m_timers.end())
        return;
    // Returns at once, since stopping erases the entry the iterator points to.
    if (!row || !row->isDownloading())
        return stopProgressTimer(id);
    ++timer->counter;
    // With 200 ticks, the 100th gives 100 / 200 * 0.95 = 0.475. From the last tick on, the bar
    // rests at 0.95 until downloadFinished takes over.
    row->setProgress(std::min(progressCeiling, double(timer->counter) / double(timer->ticks) * progressCeiling));
    emit changed();
    if (timer->counter >= timer->ticks)
        stopProgressTimer(id);
}

void MarlowaveModelVM::deleteModelFiles(SottovoxModel* row)
{
    if (!row)
        return;
    const std::optional<QString> path = row->modelFolderName();
    // A row with no folder, or one whose folder is already gone, skips the removal and still loses
    // its record.
    if (path && QFileInfo::exists(*path)) {
        if (const std::optional<QString> failure = ModelRootPath::remove(modelRoot(), *path)) {
            printLine("⚠️ Failed to remove Marlowave model: " + *failure);
            // The record stays when the files could not be removed, so the row still knows its
            // folder and the deletion can be tried again.
            return;
        }
        printLine("🗑️ Removed Marlowave model at " + *path);
    }
    removeModelRecord(row);
}

void MarlowaveModelVM::removeModelRecord(SottovoxModel* row)
{
    if (row && replaceListedRecord(row->id(), m_initialModels, [this](int index) { return makeRow(index, this); },
                                   QStringLiteral("⚠️ Failed to remove Marlowave model from DB: ")))
        emit changed();
}
