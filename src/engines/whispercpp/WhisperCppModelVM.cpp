/*
 * Maintains the rows for the built-in whisper.cpp models and carries a row through download,
 * cancelling and deletion. The constructor creates in-memory rows and queues loadModels(), which
 * lists a stored row in place of the built-in one with the same id. downloadModel() marks the row,
 * and follow() then links the download's signals to completeDownload() or failDownload().
 * m_downloadTasks maps a row id to its download, and the entry is removed before downloadEnded
 * goes out.
 */
#include "engines/whispercpp/WhisperCppModelVM.h"

#include "engines/whispercpp/WhisperCppDownload.h"
#include "engines/whispercpp/WhisperCppDownloadSource.h"
#include "model/Console.h"
#include "model/FileUtils.h"
#include "model/ModeContextService.h"
#include "model/ModelContext.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>

namespace {

struct BuiltInModel {
    const char* id;
    const char* name;
    const char* volumn;
    // The name has no extension; modelFileURL() adds ".ggml", so "ggml-large-v3" is kept on disk
    // as "ggml-large-v3.ggml".
    const char* filename;
    const char* desc;
};

// whisper.cpp is this system's native engine, so none of its rows is deprecated.
const BuiltInModel kBuiltInModels[] = {
    {"whisper_cpp_large_v3", "Whisper Large V3", "3.1 GB", "ggml-large-v3",
     "Original Whisper Large V3 model. Delivers state-of-the-art transcription accuracy for English and "
     "multilingual audio. Not distilled."},
    {"whisper_cpp_distil_large_v3", "Distil Large V3", "1.5 GB", "ggml-distil-large-v3",
     "Delivers nearly the same transcription accuracy, with only about a 1% WER difference from Whisper Large "
     "v3 for English, while achieving up to six times faster inference speed."},
    {"whisper_cpp_distil_large_v3_5", "Distil Large V3.5", "1.5 GB", "ggml-distil-large-v3.5",
     "Distil-Large v3.5 is a faster, smaller version of Whisper Large v3, offering near-equivalent English "
     "transcription accuracy with improved robustness and efficiency."},
};

SottovoxModel* makeRow(const BuiltInModel& model, QObject* owner)
{
    auto* row = new SottovoxModel(model.id, model.name, model.volumn, QString(model.desc), model.filename, false,
                                  std::nullopt, ModelType::whisperCpp, false, false);
    row->setParent(owner);
    return row;
}

} // namespace

WhisperCppModelVM::WhisperCppModelVM(ModelContext& modelContext, Scheduler& scheduler, QObject* parent)
    : EngineModelCatalogue(modelContext, parent), m_modelContext(modelContext), m_scheduler(scheduler)
{
    // Rows are appended in table order, because replaceDeletedRow() uses one index for both
    // m_initialModels and kBuiltInModels.
    for (const BuiltInModel& model : kBuiltInModels)
        m_initialModels.append(makeRow(model, this));
    QMetaObject::invokeMethod(this, &WhisperCppModelVM::loadModels, Qt::QueuedConnection);
}

WhisperCppModelVM::~WhisperCppModelVM()
{
    // Downloads are children that use m_network, and members are destroyed before QObject deletes
    // its children, so they must go here while the network manager still exists. A QPointer whose
    // download is already gone yields null, and deleting null does nothing.
    for (const QPointer<WhisperCppDownload>& download : std::as_const(m_downloadTasks))
        delete download.data();
}

void WhisperCppModelVM::loadModels()
{
    Result<QList<SottovoxModel*>> stored = m_modelContext.fetchAll<SottovoxModel>();
    // A failed fetch is only logged: storedById stays empty and the built-in rows are listed
    // instead.
    if (!stored)
        printLine("Failed to load WhisperCpp models: " + stored.error().description);
    QHash<QString, SottovoxModel*> storedById;
    if (stored)
        for (SottovoxModel* row : stored.value())
            storedById.insert(row->id(), row);
    QList<SottovoxModel*> rows;
    for (SottovoxModel* builtIn : std::as_const(m_initialModels)) {
        if (builtIn->deprecated())
            continue;
        // The lookup falls back to the built-in row when no stored row has its id. Stored rows
        // whose id matches no built-in row are not listed.
        SottovoxModel* row = storedById.value(builtIn->id(), builtIn);
        row->setModelType(ModelType::whisperCpp);
        rows.append(row);
    }
    setModels(rows);
}

Result<QUrl> WhisperCppModelVM::downloadURL(const SottovoxModel& row)
{
    return WhisperCppDownloadSource::url(row.id(), row.filename());
}

std::optional<QUrl> WhisperCppModelVM::modelFileURL(const SottovoxModel& row)
{
    if (row.ownFile())
        return QUrl::fromLocalFile(*row.ownFile());
    Result<QString> folder = FileUtils::appSupportSubdirectory("whisper-cpp-model");
    if (!folder) {
        printLine(row.filename() + ".ggml not found");
        return std::nullopt;
    }
    return QUrl::fromLocalFile(folder.value() + "/" + row.filename() + ".ggml");
}

void WhisperCppModelVM::downloadModel(SottovoxModel* row)
{
    if (!startDownloading(row))
        return;
    const QString id = row->id();
    emit changed();
    Result<QUrl> source = downloadURL(*row);
    const std::optional<QUrl> destination = modelFileURL(*row);
    // modelFileURL() has already logged this case, so the row is reset without a failure report.
    if (!destination) {
        stopDownloading(row);
        emit downloadEnded(id);
        return;
    }
    if (!source) {
        failDownload(id, row, "Download failed: " + source.error().description);
        return;
    }
    auto* download = new WhisperCppDownload(m_network, m_scheduler,
                                            {source.value(), destination->toLocalFile(), idleTimeout}, this);
    // Wiring and registering come before start(), so an outcome signalled from within start()
    // still finds its handlers and its table entry.
    follow(download, row);
    m_downloadTasks.insert(id, download);
    download->start();
}

// The download holds the row weakly: a row destroyed meanwhile ends its part of the work quietly.
void WhisperCppModelVM::follow(WhisperCppDownload* download, SottovoxModel* row)
{
    const QString id = row->id();
    const QPointer<SottovoxModel> weakRow(row);
    connect(download, &WhisperCppDownload::progressed, this, [this, weakRow](double fraction) {
        if (!weakRow)
            return;
        weakRow->setProgress(fraction);
        emit changed();
    });
    connect(download, &WhisperCppDownload::succeeded, this, [this, id, weakRow] {
        // The entry goes first: a downloadEnded listener that restarts this row inserts a new
        // entry under the same id, which a later take() would remove.
        finishDownload(id);
        completeDownload(weakRow);
        emit downloadEnded(id);
    });
    connect(download, &WhisperCppDownload::failed, this, [this, id, weakRow](const AppError& error) {
        failDownload(id, weakRow, "Download failed: " + error.description);
    });
    connect(download, &WhisperCppDownload::saveFailed, this, [this, id, weakRow](const AppError& error) {
        failDownload(id, weakRow, "Failed to save downloaded model: " + error.description);
    });
}

void WhisperCppModelVM::cancelDownload(SottovoxModel* row)
{
    if (!row)
        return;
    // Deleted at once, so a body that completes meanwhile can never be put in place.
    delete m_downloadTasks.take(row->id()).data();
    if (!row->isDownloading())
        return;
    printLine("Download cancelled: " + row->name());
    stopDownloading(row);
    emit downloadEnded(row->id());
}

// Runs inside handlers of the download's own signals, where the sender must not be deleted at
// once, hence deleteLater(). With no entry for the id, take() yields null and nothing happens.
void WhisperCppModelVM::finishDownload(const QString& id)
{
    if (WhisperCppDownload* download = m_downloadTasks.take(id))
        download->deleteLater();
}

// Also reached from downloadModel() before a download exists, and from handlers whose row has been
// destroyed; in the latter case row is null and the id stands in for the name.
void WhisperCppModelVM::failDownload(const QString& id, SottovoxModel* row, const QString& message)
{
    finishDownload(id);
    printLine(message);
    reportDownloadFailure(row, row ? row->name() : id, message);
    if (row)
        stopDownloading(row);
    emit downloadEnded(id);
}

void WhisperCppModelVM::stopDownloading(SottovoxModel* row)
{
    row->setIsDownloading(false);
    row->setProgress(std::nullopt);
    emit changed();
}

void WhisperCppModelVM::completeDownload(SottovoxModel* row)
{
    if (!row)
        return;
    // The state is set before insert() and saveContext() so that the saved record describes a
    // finished download.
    row->setIsDownloading(false);
    row->setIsDownloaded(true);
    row->setDownloadedAt(QDateTime::currentDateTime());
    row->setProgress(1.0);
    m_modelContext.insert(row);
    ModeContextService::saveContext(m_modelContext);
    emit changed();
}

void WhisperCppModelVM::deleteModel(SottovoxModel* row)
{
    if (!row)
        return;
    const std::optional<QUrl> destination = modelFileURL(*row);
    if (!destination)
        return;
    QFile file(destination->toLocalFile());
    // A missing file counts as deleted. If removal fails, the method returns before touching the
    // row, so row and record stay as they were.
    if (QFileInfo::exists(file.fileName()) && !file.remove()) {
        printLine("Failed to delete model file: " + file.errorString());
        return;
    }
    row->setIsDownloaded(false);
    row->setDownloadedAt(std::nullopt);
    row->setProgress(std::nullopt);
    // Asked before remove(): only a row held by this context gets a replacement, while an
    // in-memory row stays listed.
    const bool stored = row->modelContext() == &m_modelContext;
    m_modelContext.remove(row);
    ModeContextService::saveContext(m_modelContext);
    if (stored)
        replaceDeletedRow(row);
}

// The context destroys a deleted record, so the lists take a not-downloaded built-in row in its place.
void WhisperCppModelVM::replaceDeletedRow(SottovoxModel* row)
{
    // A built-in row that was inserted after its download is itself in m_initialModels and needs a
    // fresh copy. A row that loadModels() took from the store is not found here (-1), and its
    // built-in twin is still waiting in m_initialModels.
    const qsizetype initialIndex = m_initialModels.indexOf(row);
    if (initialIndex >= 0)
        m_initialModels[initialIndex] = makeRow(kBuiltInModels[initialIndex], this);
    QList<SottovoxModel*> rows = models();
    const qsizetype listedIndex = rows.indexOf(row);
    if (listedIndex < 0)
        return;
    for (SottovoxModel* builtIn : std::as_const(m_initialModels))
        if (builtIn->id() == row->id())
            rows[listedIndex] = builtIn;
    setModels(rows);
}
