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
#include <QFile>
#include <QDir>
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
    QMetaObject::invokeMethod(this, &SottovoxModelVM::fetchModels, Qt::QueuedConnection);
}

SottovoxModelVM::~SottovoxModelVM()
{
    for (const QPointer<SottovoxModelPreparation>& preparation : std::as_const(m_preparations))
        delete preparation.data();
}

Result<QString> SottovoxModelVM::modelRoot()
{
    return FileUtils::appSupportSubdirectory(QStringLiteral("sottovox-models"));
}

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
    Result<QList<SottovoxModel*>> stored = m_modelContext.fetchAll<SottovoxModel>();
    if (!stored) {
        printLine("Failed to fetch models: " + stored.error().description);
        for (SottovoxModel* row : std::as_const(m_initialModels))
            row->setModelType(ModelType::whisper);
        setModels(m_initialModels);
        return;
    }
    QHash<QString, SottovoxModel*> storedById;
    for (SottovoxModel* row : stored.value())
        storedById.insert(row->id(), row);
    QList<SottovoxModel*> rows;
    for (SottovoxModel* builtIn : std::as_const(m_initialModels)) {
        SottovoxModel* row = storedById.value(builtIn->id(), builtIn);
        row->setModelType(ModelType::whisper);
        row->setDesc(builtIn->desc());
        row->setRecommended(builtIn->recommended());
        row->setDeprecated(builtIn->deprecated());
        row->setRepo(builtIn->repo());
        row->setDistilled(builtIn->distilled());
        rows.append(row);
    }
    setModels(rows);
    checkModelsNeedUpgrade();
}

void SottovoxModelVM::checkModelsNeedUpgrade()
{
    for (SottovoxModel* row : models()) {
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
    if (!row || row->isDownloading() || m_preparations.contains(row->id()))
        return;
    const QString id = row->id();
    const SottovoxModel* builtIn = catalogueRow(id);
    const SottovoxModelSource source = SottovoxModelSource::forRow(id, builtIn ? builtIn->filename() : row->filename());
    row->setIsDownloading(true);
    emit changed();
    if (!source.isAvailable()) {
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
    m_preparations.insert(id, preparation);
    follow(preparation, row);
    preparation->start();
}

// The preparation holds the row weakly: a row destroyed meanwhile ends its part of the work quietly.
void SottovoxModelVM::follow(SottovoxModelPreparation* preparation, SottovoxModel* row)
{
    const QString id = row->id();
    const QPointer<SottovoxModel> weakRow(row);
    connect(preparation, &SottovoxModelPreparation::progressed, this, [this, weakRow](double fraction) {
        if (!weakRow)
            return;
        weakRow->setProgress(fraction);
        emit changed();
    });
    connect(preparation, &SottovoxModelPreparation::succeeded, this, [this, id, weakRow](const QString& folder) {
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
    row->setIsDownloading(false);
    row->setProgress(std::nullopt);
    emit changed();
    emit downloadEnded(row->id());
}

void SottovoxModelVM::endDownload(const QString& id, SottovoxModel* row, const std::optional<QString>& failure)
{
    if (SottovoxModelPreparation* preparation = m_preparations.take(id))
        preparation->deleteLater();
    if (failure)
        printLine("Download failed for model " + (row ? row->name() : id) + ": " + *failure);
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
    row->setModelFolderName(folder);
    m_modelContext.insert(row);
    ModeContextService::saveContext(m_modelContext);
}

void SottovoxModelVM::deleteModelFiles(SottovoxModel* row)
{
    if (!row)
        return;
    const std::optional<QString> path = row->modelFolderName();
    if (path && QFileInfo::exists(*path)) {
        const Result<QString> root = modelRoot();
        if (!root || !ModelRootPath::contains(root.value(), *path)) {
            printLine("Failed to remove model file: " + *path + " is not inside the model folder "
                      + (root ? root.value() : root.error().description));
            return;
        }
        const QFileInfo info(*path);
        const bool removed = info.isDir() && !info.isSymLink() ? QDir(*path).removeRecursively() : QFile::remove(*path);
        if (!removed) {
            printLine("Failed to remove model file: could not remove " + *path);
            return;
        }
        printLine("Removed model file at " + *path);
    }
    removeModelRecord(row);
}

void SottovoxModelVM::removeModelRecord(SottovoxModel* row)
{
    QList<SottovoxModel*> rows = models();
    const auto listed = std::find_if(rows.begin(), rows.end(), [&](SottovoxModel* candidate) { return candidate->id() == row->id(); });
    if (listed == rows.end())
        return;
    SottovoxModel* stored = *listed;
    const QString id = stored->id();
    const bool inStore = stored->modelContext() == &m_modelContext;
    if (inStore) {
        m_modelContext.remove(stored);
        if (Status failed = m_modelContext.save()) {
            printLine("Failed to remove model from DB: " + failed->description);
            return;
        }
    }
    // The context destroys a deleted record, so the list takes a fresh catalogue row in its place.
    const qsizetype initialIndex = m_initialModels.indexOf(stored);
    if (inStore && initialIndex >= 0)
        m_initialModels[initialIndex] = SottovoxModelCatalogueRows::make(initialIndex, this);
    SottovoxModel* replacement = catalogueRow(id);
    if (!replacement)
        return;
    *listed = replacement;
    replacement->setIsDownloaded(false);
    replacement->setDownloadedAt(std::nullopt);
    replacement->setProgress(std::nullopt);
    setModels(rows);
    emit changed();
}
