#include "processing/TranscribeJobExportQueueVM.h"

#include "model/Console.h"
#include "model/ModelContext.h"
#include "model/TranscribeJob.h"
#include "model/WholeFileWriter.h"
#include "platform/IdleSleepInhibitor.h"
#include "processing/ExportFileNames.h"
#include "processing/TranscribeJobExportVM.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>

namespace {

bool isLineBreak(QChar c)
{
    return c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == QChar(0x85) || c == QChar(0x2028)
        || c == QChar(0x2029);
}

bool isHorizontalSpace(QChar c)
{
    return c.isSpace() && !isLineBreak(c);
}

QString trimHorizontalSpace(const QString& text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && isHorizontalSpace(text[first]))
        ++first;
    while (last > first && isHorizontalSpace(text[last - 1]))
        --last;
    return text.mid(first, last - first);
}

} // namespace

TranscribeJobExportQueueVM::TranscribeJobExportQueueVM(JobSource jobs, ModelContext& modelContext,
                                                       Scheduler& scheduler, IdleSleepInhibitor& inhibitor,
                                                       QObject* parent)
    : QObject(parent), m_jobs(std::move(jobs)), m_modelContext(modelContext), m_scheduler(scheduler),
      m_inhibitor(inhibitor), m_ledger(ExportFileLedger::defaultPath())
{
}

TranscribeJobExportQueueVM::~TranscribeJobExportQueueVM()
{
    if (m_timer)
        m_scheduler.cancel(*m_timer);
    if (m_nextExport)
        m_scheduler.cancel(*m_nextExport);
}

void TranscribeJobExportQueueVM::startExportTimer()
{
    if (m_timer)
        return;
    m_timer = m_scheduler.repeat(interval, [this] { processExportQueue(); });
    emit isRunningChanged();
}

void TranscribeJobExportQueueVM::processExportQueue()
{
    QList<TranscribeJob*> picked = m_jobs();
    picked.removeIf([this](const TranscribeJob* job) {
        return job->jobStatus() != JobStatus::exporting || m_currentlyExporting.contains(job->id());
    });
    std::stable_sort(picked.begin(), picked.end(), [](const TranscribeJob* a, const TranscribeJob* b) {
        return a->dateCreated() < b->dateCreated();
    });
    updateSleepAssertion(!m_currentlyExporting.isEmpty() || !picked.isEmpty());
    for (TranscribeJob* job : picked) {
        m_currentlyExporting.insert(job->id());
        m_waiting.append({job->id(), job});
    }
    if (!m_waiting.isEmpty() && !m_nextExport)
        m_nextExport = m_scheduler.schedule(std::chrono::milliseconds(0), [this] { exportNext(); });
}

// One job per turn of the event loop, so the window stays responsive between jobs.
void TranscribeJobExportQueueVM::exportNext()
{
    m_nextExport.reset();
    if (m_waiting.isEmpty())
        return;
    const auto [id, job] = m_waiting.takeFirst();
    if (job)
        exportJob(*job);
    m_currentlyExporting.remove(id);
    if (!m_waiting.isEmpty())
        m_nextExport = m_scheduler.schedule(std::chrono::milliseconds(0), [this] { exportNext(); });
}

void TranscribeJobExportQueueVM::exportJob(TranscribeJob& job)
{
    const std::optional<QString> formatList = job.autoExportFormat();
    if (!formatList) {
        printLine("❌ Job " + job.title() + " has no export format specified");
        job.setJobStatus(JobStatus::completed);
        saveContext();
        return;
    }
    const std::optional<QString> folder = exportDirectory(job);
    if (!folder) {
        printLine("❌ Failed to determine export directory for job " + job.title());
        job.setJobStatus(JobStatus::failed);
        job.setErrorMsg(QStringLiteral("Failed to determine export directory"));
        saveContext();
        return;
    }
    QStringList failures;
    for (const ExportFormat format : parseExportFormats(*formatList)) {
        if (const Status failed = exportJobFormat(job, format, *folder)) {
            failures.append("Failed to export as " + rawValue(format) + ": " + failed->localizedDescription());
            printLine("❌ " + failures.last());
        } else {
            printLine("✅ Successfully exported job " + job.title() + " as " + rawValue(format));
        }
    }
    job.setJobStatus(failures.isEmpty() ? JobStatus::completed : JobStatus::failed);
    job.setErrorMsg(failures.isEmpty() ? std::nullopt : std::optional<QString>(failures.join("; ")));
    saveContext();
}

std::optional<QString> TranscribeJobExportQueueVM::exportDirectory(const TranscribeJob& job)
{
    if (job.autoExportToSourcePath().value_or(false)) {
        const std::optional<QUrl> source = job.url();
        if (!source || !source->isLocalFile())
            return std::nullopt;
        return QFileInfo(source->toLocalFile()).absolutePath();
    }
    const QString folder = job.autoExportFolderUrlStr().value_or(QString());
    if (folder.startsWith(QLatin1String("file:"))) {
        const QUrl url(folder, QUrl::StrictMode);
        if (!url.isValid() || !url.isLocalFile() || url.toLocalFile().isEmpty())
            return std::nullopt;
        return url.toLocalFile();
    }
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder))
        return std::nullopt;
    return folder;
}

QList<ExportFormat> TranscribeJobExportQueueVM::parseExportFormats(const QString& list)
{
    QList<ExportFormat> formats;
    for (const QString& piece : list.split(',', Qt::SkipEmptyParts)) {
        const QString name = trimHorizontalSpace(piece).toLower();
        for (const ExportFormat format : allCases<ExportFormat>()) {
            if (rawValue(format).toLower() == name) {
                formats.append(format);
                break;
            }
        }
    }
    if (formats.isEmpty())
        formats.append(ExportFormat::plainText);
    return formats;
}

// Automatic files are running text in the original language with the job's own display options.
Status TranscribeJobExportQueueVM::exportJobFormat(TranscribeJob& job, ExportFormat format, const QString& folder)
{
    TranscribeJobExportVM exporter(&job);
    exporter.setSelectedFormat(format);
    exporter.setTextExportMode(TextExportMode::full);
    exporter.setShowTimestamps(job.showTimestamps());
    exporter.setShowMilliseconds(job.showMilliseconds());
    exporter.setShowSpeakers(job.showSpeakers());
    exporter.setShowFavOnly(job.showFavOnly());
    exporter.setLanguageExportMode(LanguageExportMode::original);

    QByteArray data;
    if (format == ExportFormat::pdf) {
        const std::optional<QByteArray> pdf = exporter.generatePDFData();
        if (!pdf)
            return AppError{"ExportError", 1, "Failed to generate PDF data"};
        data = *pdf;
    } else {
        Result<QByteArray> made = exporter.exportData();
        if (!made)
            return made.error();
        data = std::move(made).value();
    }
    const QString path = exportPath(job, format, folder);
    if (const Status failed = WholeFileWriter::write(path, data))
        return failed;
    if (const Status failed = m_ledger.record(path, job.id(), data))
        printLine("❌ Failed to record the export file " + path + ": " + failed->description);
    return std::nullopt;
}

// The job's own earlier file of this name, so that a new export replaces it even where a lower number
// has come free since; else the first name that is free or the job's own.
QString TranscribeJobExportQueueVM::exportPath(const TranscribeJob& job, ExportFormat format, const QString& folder) const
{
    const QString dir = QDir(folder).absolutePath();
    const QStringList own = m_ledger.ownFiles(job.id(), [&](const QString& file) {
        const QFileInfo info(file);
        return info.absolutePath() == dir && ExportFileNames::isNameOf(info.fileName(), job.title(), format);
    });
    if (!own.isEmpty())
        return own.first();
    const auto isFree = [&](const QString& path) {
        return !WholeFileWriter::isTaken(path) || m_ledger.isOwnFile(path, job.id());
    };
    return ExportFileNames::firstUsablePath(folder, job.title(), format, isFree);
}

void TranscribeJobExportQueueVM::saveContext()
{
    if (const Status failed = m_modelContext.save())
        printLine("❌ Failed to save context: " + failed->description);
}

// The inhibitor answers later and logs a failure itself, once; it tries again when the bus changes.
void TranscribeJobExportQueueVM::updateSleepAssertion(bool hasWork)
{
    if (hasWork && !m_inhibitor.isWanted())
        m_inhibitor.acquire(QStringLiteral("Exporting transcription files"));
    else if (!hasWork && m_inhibitor.isWanted())
        m_inhibitor.release();
}
