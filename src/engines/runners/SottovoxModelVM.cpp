/*
 * Manages the list of Whisper models: it merges built-in rows with stored records, downloads and
 * converts models, and deletes them. A download registers a SottovoxModelPreparation under the
 * row's id, follows its signals and finishes in endDownload(), while cancelDownload() takes a
 * shorter path of its own. That map of preparations is the shared state that prevents two
 * downloads of one id. Listeners learn of new state through changed() and of a finished or
 * cancelled download through downloadEnded().
 */
#include "engines/runners/SottovoxModelVM.h"

#include "engines/runners/ModelRootPath.h"
#include "engines/runners/SottovoxModelCatalogueRows.h"
#include "engines/runners/SottovoxModelPreparation.h"
#include "engines/runners/SottovoxModelSource.h"
#include "engines/whispercpp/WhisperCppDownloadSource.h"
#include "model/Console.h"
#include "model/FileUtils.h"
#include "model/ModeContextService.h"
#include "model/ModelContext.h"
#include "model/SottovoxModel.h"

#include <QDateTime>
#include <QFileInfo>
#include <QMetaObject>

#include <algorithm>

SottovoxModelVM::SottovoxModelVM(ModelContext& modelContext, QObject* parent)
    : SottovoxModelVM(modelContext, Scheduler::system(), parent)
{
}

SottovoxModelVM::SottovoxModelVM(ModelContext& modelContext, Scheduler& scheduler, QObject* parent)
    : EngineModelCatalogue(modelContext, parent), m_modelContext(modelContext), m_scheduler(scheduler)
{
    for (int i = 0; i < SottovoxModelCatalogueRows::count(); ++i)
        m_initialModels.append(SottovoxModelCatalogueRows::make(i, this));
    // Queued, so the first fetch runs from the event loop once construction is over and the
    // creator has had time to connect to the signals.
    QMetaObject::invokeMethod(this, &SottovoxModelVM::fetchModels, Qt::QueuedConnection);
}

SottovoxModelVM::~SottovoxModelVM()
{
    // The preparations are children and would otherwise be deleted by the QObject base, after this
    // class's own members are gone.
    for (const QPointer<SottovoxModelPreparation>& preparation : std::as_const(m_preparations))
        delete preparation.data();
}

Result<QString> SottovoxModelVM::modelRoot()
{
    return FileUtils::appSupportSubdirectory(QStringLiteral("sottovox-models"));
}

// Returns null for an id that the built-in table does not have, such as that of an older stored
// record.
SottovoxModel* SottovoxModelVM::catalogueRow(const QString& id) const
{
    for (SottovoxModel* row : m_initialModels) {
        if (row->id() == id)
            return row;
    }
    return nullptr;
}

void SottovoxModelVM::fetchModels()
{
    if (publishMergedWithStore(m_initialModels, ModelType::whisper, QStringLiteral("Failed to fetch models: ")))
        checkModelsNeedUpgrade();
}

void SottovoxModelVM::checkModelsNeedUpgrade()
{
    for (SottovoxModel* row : models()) {
        // Only downloaded rows with a built-in counterpart can need an upgrade. The flag is set
        // either way, so a row that now matches loses an earlier mark.
        const SottovoxModel* builtIn = row->isDownloaded() ? catalogueRow(row->id()) : nullptr;
        const bool needsUpgrade = builtIn && row->filename() != builtIn->filename();
        row->setNeedsUpgrade(needsUpgrade);
        if (needsUpgrade)
            printLine("Model " + row->name() + " needs upgrade: DB filename '" + row->filename() + "' vs current '"
                      + builtIn->filename() + "'");
    }
}

void SottovoxModelVM::downloadModel(SottovoxModel* row)
{
    // The map is checked besides the row's own flag, because another row object with the same id
    // may have started the download.
    if (!row || row->isDownloading() || m_preparations.contains(row->id()))
        return;
    const QString id = row->id();
    const SottovoxModel* builtIn = catalogueRow(id);
    // The built-in filename is preferred to the row's, so downloading an outdated record again
    // fetches into the current folder.
    const SottovoxModelSource source = SottovoxModelSource::forRow(id, builtIn ? builtIn->filename() : row->filename());
    row->setIsDownloading(true);
    row->setDownloadError(std::nullopt);
    emit changed();
    if (!source.isAvailable()) {
        // Nothing is in the map yet on these early exits; endDownload() copes with that and still
        // resets the row and emits its signals.
        endDownload(id, row, source.unavailableReason);
        return;
    }
    const Result<QString> root = modelRoot();
    const Result<QUrl> url = WhisperCppDownloadSource::urlForPath(source.hubPath);
    if (!root || !url) {
        endDownload(id, row, (!root ? root.error() : url.error()).description);
        return;
    }
    auto* preparation = new SottovoxModelPreparation(m_network, m_scheduler, {url.value(), root.value(), source.folder}, this);
    // Registered and connected before start(), which may fail before it returns; endDownload()
    // must then find the entry to remove it.
    m_preparations.insert(id, preparation);
    follow(preparation, row);
    preparation->start();
}

// The preparation holds the row weakly: a row destroyed meanwhile ends its part of the work quietly.
void SottovoxModelVM::follow(SottovoxModelPreparation* preparation, SottovoxModel* row)
{
    // The id is copied so that the end can still be reported, and the map entry removed, after the
    // row is gone.
    const QString id = row->id();
    const QPointer<SottovoxModel> weakRow(row);
    connect(preparation, &SottovoxModelPreparation::progressed, this, [this, weakRow](double fraction) {
        if (!weakRow)
            return;
        weakRow->setProgress(fraction);
        emit changed();
    });
    connect(preparation, &SottovoxModelPreparation::succeeded, this, [this, id, weakRow](const QString& folder) {
        // The row is marked and saved first, so listeners to the signals from endDownload()
        // already see it as downloaded.
        if (weakRow)
            completeDownload(weakRow, folder);
        endDownload(id, weakRow, std::nullopt);
    });
    connect(preparation, &SottovoxModelPreparation::failed, this,
            [this, id, weakRow](const QString& message) { endDownload(id, weakRow, message); });
}

void SottovoxModelVM::cancelDownload(SottovoxModel* row)
{
    if (!row || !m_preparations.contains(row->id()))
        return;
    // Deleted at once, so a conversion that completes meanwhile never puts its folder in place.
    delete m_preparations.take(row->id()).data();
    printLine("Download cancelled: " + row->name());
    // A cancelled download is not reported as a failure, so the row is reset here instead of
    // through endDownload().
    row->setIsDownloading(false);
    row->setProgress(std::nullopt);
    emit changed();
    emit downloadEnded(row->id());
}

void SottovoxModelVM::endDownload(const QString& id, SottovoxModel* row, const std::optional<QString>& failure)
{
    // This can run inside a signal from the preparation itself, so deletion waits for the event
    // loop.
    if (SottovoxModelPreparation* preparation = m_preparations.take(id))
        preparation->deleteLater();
    // The row may be null here, in which case the id stands in for its name.
    if (failure) {
        printLine("Download failed for model " + (row ? row->name() : id) + ": " + *failure);
        reportDownloadFailure(row, row ? row->name() : id, "Download failed: " + *failure);
    }
    if (row) {
        row->setIsDownloading(false);
        row->setProgress(std::nullopt);
    }
    emit changed();
    emit downloadEnded(id);
}

void SottovoxModelVM::completeDownload(SottovoxModel* row, const QString& folder)
{
    row->setIsDownloaded(true);
    row->setDownloadedAt(QDateTime::currentDateTime());
    // The value stored is the full path from folderPath(), not a bare folder name;
    // deleteModelFiles() uses it as a path.
    row->setModelFolderName(folder);
    m_modelContext.insert(row);
    ModeContextService::saveContext(m_modelContext);
}

void SottovoxModelVM::deleteModelFiles(SottovoxModel* row)
{
    if (!row)
        return;
    const std::optional<QString> path = row->modelFolderName();
    // Files go before the record: if removal fails, the record stays and deletion can be tried
    // again. When the path is unset or no longer exists, only the record is dealt with.
    if (path && QFileInfo::exists(*path)) {
        const Result<QString> root = modelRoot();
        if (const std::optional<QString> failure = root ? ModelRootPath::remove(root.value(), *path) : std::optional<QString>(root.error().description)) {
            printLine("Failed to remove model file: " + *failure);
            return;
        }
        printLine("Removed model file at " + *path);
    }
    removeModelRecord(row);
}

void SottovoxModelVM::removeModelRecord(SottovoxModel* row)
{
    // The factory supplies a fresh, not-downloaded row for a catalogue index, and changed() is
    // emitted only if the replacement reports success.
    if (row && replaceListedRecord(row->id(), m_initialModels, [this](int index) { return SottovoxModelCatalogueRows::make(index, this); },
                                   QStringLiteral("Failed to remove model from DB: ")))
        emit changed();
}
