#include "processing/TranscribeJobExportVM.h"

#include "model/Console.h"
#include "model/LanguageUtils.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"
#include "model/TranscribeWord.h"
#include "model/WholeFileWriter.h"
#include "processing/CsvExportWriter.h"
#include "processing/DocxExportWriter.h"
#include "processing/ExportFileNames.h"
#include "processing/ExportTimeFormat.h"
#include "processing/JsonExportWriter.h"
#include "processing/MarkdownExportWriter.h"
#include "processing/PdfExportWriter.h"
#include "processing/SubtitleExportWriter.h"
#include "processing/TextExportWriter.h"

TranscribeJobExportVM::TranscribeJobExportVM(TranscribeJob* job, QObject* parent) : QObject(parent), m_job(job) {}

template <typename T>
void TranscribeJobExportVM::assignOption(T& field, T value)
{
    if (field == value)
        return;
    field = value;
    emit optionsChanged();
}

void TranscribeJobExportVM::setShowTimestamps(bool value)
{
    assignOption(m_options.showTimestamps, value);
}

void TranscribeJobExportVM::setShowMilliseconds(bool value)
{
    assignOption(m_options.showMilliseconds, value);
}

void TranscribeJobExportVM::setShowSpeakers(bool value)
{
    assignOption(m_options.showSpeakers, value);
}

void TranscribeJobExportVM::setShowFavOnly(bool value)
{
    assignOption(m_showFavOnly, value);
}

void TranscribeJobExportVM::setSelectedFormat(ExportFormat value)
{
    assignOption(m_selectedFormat, value);
}

void TranscribeJobExportVM::setTextExportMode(TextExportMode value)
{
    assignOption(m_options.textExportMode, value);
}

void TranscribeJobExportVM::setLanguageExportMode(LanguageExportMode value)
{
    assignOption(m_options.languageExportMode, value);
}

void TranscribeJobExportVM::setSrtSpeakerStyle(SubtitleSpeakerStyle value)
{
    assignOption(m_options.srtSpeakerStyle, value);
}

void TranscribeJobExportVM::setVttSpeakerStyle(SubtitleSpeakerStyle value)
{
    assignOption(m_options.vttSpeakerStyle, value);
}

QList<TranscribeSegment*> TranscribeJobExportVM::exportSegments() const
{
    if (!m_job)
        return {};
    QList<TranscribeSegment*> segments = m_job->orderedSegments();
    if (m_showFavOnly)
        segments.removeIf([](const TranscribeSegment* segment) { return !segment->favorite(); });
    return segments;
}

QString TranscribeJobExportVM::formatTime(bool forceHours, float seconds) const
{
    return ExportTimeFormat::format(seconds, forceHours, m_options.showMilliseconds);
}

ExportSource TranscribeJobExportVM::source(TextExportMode mode) const
{
    ExportOptions options = m_options;
    options.textExportMode = mode;
    if (!m_job)
        return ExportSource({}, std::make_shared<const SegmentExportTable>(), options);
    // A translation made for another language than the target is none of the target's.
    if (!m_job->translationFitsTarget())
        return ExportSource(m_job->title(), std::make_shared<const SegmentExportTable>(exportSegments(), false),
                            options);
    // Favourites are few and picked per export; the whole transcript's table is kept by the job.
    ExportSource made = m_showFavOnly ? ExportSource(m_job->title(), exportSegments(), options)
                                      : ExportSource(m_job->title(), m_job->exportTable(), options);
    made.created = m_job->dateCreated();
    return made;
}

ExportSource TranscribeJobExportVM::jsonSource() const
{
    ExportSource made = source(m_options.textExportMode);
    if (!m_job)
        return made;
    const std::optional<QString> language = m_job->language();
    if (language && *language != QLatin1String("auto"))
        made.language = *language;
    auto words = std::make_shared<std::vector<std::vector<ExportSource::Word>>>();
    for (const TranscribeSegment* segment : m_showFavOnly ? exportSegments() : m_job->orderedSegments()) {
        std::vector<ExportSource::Word>& row = words->emplace_back();
        for (const TranscribeWord* word : segment->orderedWords())
            row.push_back({word->word().trimmed().toUtf8(), word->start(), word->end(), word->probability()});
    }
    made.words = std::move(words);
    return made;
}

QString TranscribeJobExportVM::exportContent() const
{
    return QString::fromUtf8(contentBytes());
}

// The text of selectedFormat as UTF-8, straight from its writer.
QByteArray TranscribeJobExportVM::contentBytes() const
{
    const ExportSource text = source(m_options.textExportMode);
    switch (m_selectedFormat) {
    case ExportFormat::plainText: return TextExportWriter::write(text, m_options.textExportMode);
    case ExportFormat::pdf:
    case ExportFormat::docx: return TextExportWriter::body(text, m_options.textExportMode);
    case ExportFormat::json: return JsonExportWriter::write(jsonSource());
    case ExportFormat::csv: return CsvExportWriter::write(text);
    case ExportFormat::markdown: return MarkdownExportWriter::write(text);
    case ExportFormat::srt: return SubtitleExportWriter::srt(text);
    case ExportFormat::vtt: return SubtitleExportWriter::vtt(text);
    }
    return TextExportWriter::write(text, m_options.textExportMode);
}

QString TranscribeJobExportVM::exportPlainText(TextExportMode mode) const
{
    return QString::fromUtf8(TextExportWriter::write(source(mode), mode));
}

QString TranscribeJobExportVM::exportPDFText(TextExportMode mode) const
{
    return QString::fromUtf8(TextExportWriter::body(source(mode), mode));
}

QString TranscribeJobExportVM::exportJSON() const
{
    return QString::fromUtf8(JsonExportWriter::write(jsonSource()));
}

QString TranscribeJobExportVM::exportCSV() const
{
    return QString::fromUtf8(CsvExportWriter::write(source(m_options.textExportMode)));
}

QString TranscribeJobExportVM::exportMarkdown() const
{
    return QString::fromUtf8(MarkdownExportWriter::write(source(m_options.textExportMode)));
}

QString TranscribeJobExportVM::exportSRT() const
{
    return QString::fromUtf8(SubtitleExportWriter::srt(source(m_options.textExportMode)));
}

QString TranscribeJobExportVM::exportVTT() const
{
    return QString::fromUtf8(SubtitleExportWriter::vtt(source(m_options.textExportMode)));
}

std::optional<QByteArray> TranscribeJobExportVM::generatePDFData() const
{
    return PdfExportWriter::write(source(m_options.textExportMode));
}

ExportSavePanel TranscribeJobExportVM::savePanel() const
{
    ExportSavePanel panel;
    panel.title = QStringLiteral("Export Transcript");
    panel.mimeType = ExportFileNames::mimeType(m_selectedFormat);
    panel.nameFilter = ExportFileNames::nameFilter(m_selectedFormat);
    panel.defaultSuffix = ExportFileNames::extension(m_selectedFormat);
    panel.proposedFileName = (m_job ? m_job->title() : QString()) + '.' + panel.defaultSuffix;
    return panel;
}

namespace {

QString languageName(const std::optional<QString>& code)
{
    if (!code)
        return {};
    const std::optional<LanguageOption> known = LanguageUtils::findLanguage(*code);
    return known ? known->label : *code;
}

} // namespace

QString TranscribeJobExportVM::missingTranslation() const
{
    if (!m_job || m_options.languageExportMode == LanguageExportMode::original || m_job->translationFitsTarget())
        return {};
    const QString target = languageName(m_job->translateLanguge());
    const QString held = languageName(m_job->translatedLanguage());
    if (target.isEmpty())
        return QString("No translation to export: the one this job holds is %1 and no target language is chosen.")
            .arg(held);
    return QString("No %1 translation to export: the one this job holds is %2. Translate into %1, or export the "
                   "original language.")
        .arg(target, held);
}

std::optional<QString> TranscribeJobExportVM::translation(const TranscribeSegment& segment) const
{
    if (m_job && !m_job->translationFitsTarget())
        return std::nullopt;
    return segment.translatedText();
}

Result<QByteArray> TranscribeJobExportVM::exportData() const
{
    if (const QString missing = missingTranslation(); !missing.isEmpty())
        return AppError{"Export", -1, missing};
    if (m_selectedFormat == ExportFormat::docx)
        return DocxExportWriter::write(source(m_options.textExportMode));
    if (m_selectedFormat != ExportFormat::pdf)
        return contentBytes();
    if (std::optional<QByteArray> pdf = generatePDFData())
        return *pdf;
    return AppError{"Export", -1, "Failed to generate PDF"};
}

Status TranscribeJobExportVM::exportToFile(const QUrl& file) const
{
    const QString path = file.isLocalFile() ? file.toLocalFile() : file.toString();
    Result<QByteArray> data = exportData();
    Status failure = data ? WholeFileWriter::write(path, data.value()) : Status(data.error());
    if (failure)
        printLine("❌ Failed to export: " + failure->description);
    return failure;
}
