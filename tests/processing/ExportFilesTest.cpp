#include "ChildProcess.h"
#include "QtPrinters.h"
#include "TranscriptFixture.h"

#include "model/TranscribeJob.h"
#include "processing/TranscribeJobExportVM.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

class ExportFiles : public TranscriptFixture {
protected:
    QString exportTo(TranscribeJobExportVM& vm, ExportFormat format, const QString& name)
    {
        vm.setSelectedFormat(format);
        const QString path = tempPath(name);
        const Status failed = vm.exportToFile(QUrl::fromLocalFile(path));
        EXPECT_FALSE(failed) << (failed ? failed->description.toStdString() : "");
        return path;
    }

    static QByteArray contents(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

// ffmpeg decodes each file into SubRip on standard output, so every cue has to be read for the text to show.
TEST_F(ExportFiles, FfmpegReadsEverySubtitleFileTheWritersMake)
{
    TranscribeJob* job = makeJob("Subtitles", {{"Hello there, friend.", 0.0f, 4.35f, "Anna", "Hallo."},
                                               {"See you.", 65.25f, 70.0f},
                                               {"Long after.", 3725.5f, 3730.0f, "Ben", "Lange danach."}});
    TranscribeJobExportVM vm(job);
    int index = 0;
    for (const LanguageExportMode mode : allCases<LanguageExportMode>()) {
        for (const bool speakers : {false, true}) {
            for (const ExportFormat format : {ExportFormat::srt, ExportFormat::vtt}) {
                vm.setLanguageExportMode(mode);
                vm.setShowSpeakers(speakers);
                const QString path = exportTo(vm, format, QString("cues%1.%2").arg(index++).arg(
                                                              format == ExportFormat::srt ? "srt" : "vtt"));
                const ChildProcess ffmpeg = ChildProcess::run("ffmpeg", {"-v", "error", "-i", path, "-f", "srt", "-"});
                const std::string label = path.toStdString();
                EXPECT_EQ(ffmpeg.exitCode, 0) << label << ffmpeg.standardError.toStdString();
                EXPECT_EQ(ffmpeg.standardError, "") << label;
                const QString decoded = QString::fromUtf8(ffmpeg.standardOutput);
                EXPECT_TRUE(decoded.contains("01:02:05,500 --> 01:02:10,000")) << label << decoded.toStdString();
                const QString expectedText = mode == LanguageExportMode::translated ? "Lange danach." : "Long after.";
                EXPECT_TRUE(decoded.contains(expectedText)) << label << decoded.toStdString();
                if (mode != LanguageExportMode::translated) {
                    EXPECT_TRUE(decoded.contains("Hello there, friend.")) << label << decoded.toStdString();
                }
            }
        }
    }
}

TEST_F(ExportFiles, CsvRoundTripsThroughAStandardReader)
{
    TranscribeJob* job = makeJob("Csv", {{"Commas, \"quotes\"\nand a line break", 1.5f, 2.25f, "Doe, Jane", "Übersetzt"},
                                         {"", 3.0f, 4.0f}});
    TranscribeJobExportVM vm(job);
    vm.setShowSpeakers(true);
    vm.setShowMilliseconds(true);
    vm.setLanguageExportMode(LanguageExportMode::both);
    const QString path = exportTo(vm, ExportFormat::csv, "rows.csv");

    const ChildProcess python = ChildProcess::run(
        "python3", {"-c", "import csv, json, sys\n"
                          "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                          "    print(json.dumps(list(csv.reader(f, strict=True))))",
                    path});
    ASSERT_EQ(python.exitCode, 0) << python.standardError.toStdString();
    const QJsonArray rows = QJsonDocument::fromJson(python.standardOutput).array();
    const QJsonArray expected{
        QJsonArray{"ID", "Start", "End", "Speaker", "Text", "Translated Text"},
        QJsonArray{"1", "00:01,500", "00:02,250", "Doe, Jane", "Commas, \"quotes\"\nand a line break", "Übersetzt"},
        QJsonArray{"2", "00:03,000", "00:04,000", "Speaker 1", "", ""},
    };
    EXPECT_EQ(rows, expected) << python.standardOutput.toStdString();
}

TEST_F(ExportFiles, SavePanelProposesTheTitleUnchangedWithTheFormatsType)
{
    TranscribeJobExportVM vm(makeJob("Call: A/B", {}));
    const std::vector<std::tuple<ExportFormat, QString, QString>> expected{
        {ExportFormat::plainText, "text/plain", "txt"}, {ExportFormat::pdf, "application/pdf", "pdf"},
        {ExportFormat::json, "application/json", "json"}, {ExportFormat::csv, "text/csv", "csv"},
        {ExportFormat::markdown, "text/markdown", "md"}, {ExportFormat::srt, "application/x-subrip", "srt"},
        {ExportFormat::vtt, "text/vtt", "vtt"},
    };
    for (const auto& [format, mimeType, suffix] : expected) {
        vm.setSelectedFormat(format);
        const ExportSavePanel panel = vm.savePanel();
        EXPECT_EQ(panel.title, "Export Transcript");
        EXPECT_TRUE(panel.canCreateDirectories);
        EXPECT_EQ(panel.mimeType, mimeType);
        EXPECT_EQ(panel.defaultSuffix, suffix);
        EXPECT_TRUE(panel.nameFilter.endsWith("(*." + suffix + ")")) << panel.nameFilter.toStdString();
        EXPECT_EQ(panel.proposedFileName, "Call: A/B." + suffix);
    }
}

TEST_F(ExportFiles, ExportToFileReplacesAnExistingFileWithTheFormatsContent)
{
    TranscribeJobExportVM vm(interviewJob());
    const QString path = tempPath("existing.md");
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(10000, 'x'));
    old.close();

    exportTo(vm, ExportFormat::markdown, "existing.md");
    EXPECT_EQ(contents(path), vm.exportMarkdown().toUtf8());

    exportTo(vm, ExportFormat::pdf, "existing.md");
    EXPECT_TRUE(contents(path).startsWith("%PDF-"));
}

TEST_F(ExportFiles, ExportToAFolderThatIsGoneFailsWithTheReason)
{
    TranscribeJobExportVM vm(interviewJob());
    const QString path = tempPath("missing/folder/out.txt");
    const Status failed = vm.exportToFile(QUrl::fromLocalFile(path));
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->domain, "Export");
    EXPECT_TRUE(failed->description.contains(path)) << failed->description.toStdString();
    EXPECT_FALSE(QFile::exists(path));
}

} // namespace
