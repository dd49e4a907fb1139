/*
 * Sets up the export sheet's view model from a set of options, lets it export to a file and reads
 * that file back. Failures come back as an AppError: code 1 carries the sheet's own message, code
 * 2 means that it reported none but the file cannot be opened.
 */
#include "ExportSheetFiles.h"

#include "processing/ExportFileNames.h"
#include "ui/export/ExportSettingsVM.h"
#include "ui/export/TranscribeExportViewVM.h"

#include <QDir>
#include <QFile>
#include <QUrl>

#include <utility>

// The job is only pointed to, so it must outlive this object.
ExportSheetFiles::ExportSheetFiles(TranscribeJob* job, QString folder) : m_job(job), m_folder(std::move(folder))
{
    QDir().mkpath(m_folder);
}

Result<QByteArray> ExportSheetFiles::save(ExportFormat format, const ExportOptions& options) const
{
    // A fresh presentation each time, as the sheet keeps nothing after it closes.
    TranscribeExportViewVM sheet(m_job);
    ExportSettingsVM& settings = *sheet.settings();
    settings.setFormat(format);
    settings.setTextMode(options.textExportMode);
    settings.setLanguageMode(options.languageExportMode);
    settings.setShowTimestamps(options.showTimestamps);
    settings.setShowMilliseconds(options.showMilliseconds);
    settings.setShowSpeakers(options.showSpeakers);
    const QString path = QDir(m_folder).filePath(QStringLiteral("sheet.") + ExportFileNames::extension(format));
    // A file from an earlier call has the same name and could pass for this one's result.
    QFile::remove(path);
    sheet.exportToFile(QUrl::fromLocalFile(path), QUrl::fromLocalFile(m_folder));
    if (!sheet.exportError().isEmpty())
        return AppError{QStringLiteral("ExportSheet"), 1, sheet.exportError(), {}};
    QFile saved(path);
    if (!saved.open(QIODevice::ReadOnly))
        return AppError{QStringLiteral("ExportSheet"), 2, QStringLiteral("The sheet said it saved, but no file is there."), {}};
    return saved.readAll();
}
