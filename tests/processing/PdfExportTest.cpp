/*
 * Exports jobs to PDF files and inspects them from outside with the command line tools pdfinfo and
 * pdftotext. writePdf saves a view model's bytes under a temporary path, and info, text and words
 * read that path back as a field, as plain text or as placed words. Both tools must be installed,
 * since the helpers expect exit code 0. View model options have to be set before writePdf, which
 * generates the document.
 */
#include "ChildProcess.h"
#include "TranscriptFixture.h"

#include "model/TranscribeJob.h"
#include "processing/TranscribeJobExportVM.h"

#include <QFile>
#include <QRegularExpression>
#include <QTimeZone>

namespace {

// A word and its box; page counts from 1 and y grows downwards, so yMin is the top edge.
struct PlacedWord {
    int page;
    double xMin, yMin, xMax, yMax;
    QString text;
};

class PdfExport : public TranscriptFixture {
protected:
    QString writePdf(TranscribeJobExportVM& vm, const QString& name)
    {
        const std::optional<QByteArray> pdf = vm.generatePDFData();
        // ASSERT macros need a function returning void, so failures here are only recorded, and
        // value_or lets the test run on with an empty file.
        EXPECT_TRUE(pdf.has_value());
        const QString path = tempPath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(pdf.value_or(QByteArray()));
        // Leaving the function destroys file, which flushes and closes it before another process
        // opens the path.
        return path;
    }

    static QString info(const QString& path, const QString& field)
    {
        const ChildProcess pdfinfo = ChildProcess::run("pdfinfo", {path});
        EXPECT_EQ(pdfinfo.exitCode, 0) << pdfinfo.standardError.toStdString();
        // In multiline mode ^ matches at each line start, so "Pages" finds its own line and not
        // "Page size". A missing field gives an empty string.
        const QRegularExpression line("^" + field + ":\\s*(.*)$", QRegularExpression::MultilineOption);
        return line.match(QString::fromUtf8(pdfinfo.standardOutput)).captured(1).trimmed();
    }

    static QString text(const QString& path)
    {
        const ChildProcess pdftotext = ChildProcess::run("pdftotext", {"-enc", "UTF-8", path, "-"});
        EXPECT_EQ(pdftotext.exitCode, 0) << pdftotext.standardError.toStdString();
        return QString::fromUtf8(pdftotext.standardOutput);
    }

    // Every word with its box in points from the page's top left, as pdftotext places it.
    static std::vector<PlacedWord> words(const QString& path)
    {
        const ChildProcess pdftotext = ChildProcess::run("pdftotext", {"-bbox", "-enc", "UTF-8", path, "-"});
        EXPECT_EQ(pdftotext.exitCode, 0) << pdftotext.standardError.toStdString();
        std::vector<PlacedWord> placed;
        int page = 0;
        const QRegularExpression word(
            R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
        for (const QString& line : QString::fromUtf8(pdftotext.standardOutput).split('\n')) {
            // A page tag comes before its words, so the counter is already 1 for the first page's
            // words.
            if (line.contains("<page "))
                ++page;
            const QRegularExpressionMatch m = word.match(line);
            if (m.hasMatch())
                placed.push_back({page, m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).toDouble(),
                                  m.captured(4).toDouble(), m.captured(5)});
        }
        return placed;
    }
};

TEST_F(PdfExport, OnePageCarriesTheTitleAndTheBodyOnTheFixedPage)
{
    TranscribeJobExportVM vm(interviewJob());
    vm.setShowSpeakers(true);
    vm.setTextExportMode(TextExportMode::segmented);
    const QString path = writePdf(vm, "interview.pdf");

    EXPECT_EQ(info(path, "Pages"), "1");
    // The PDF writer stores the page box in whole points: 595.2 by 841.8 is written as 595 by 842.
    const QStringList size = info(path, "Page size").split(' ');
    // "595 x 842 pts" splits into "595", "x", "842" and "pts", so the height is at index 2.
    ASSERT_GE(size.size(), 3);
    EXPECT_NEAR(size[0].toDouble(), 595.2, 0.5);
    EXPECT_NEAR(size[2].toDouble(), 841.8, 0.5);
    const QString content = text(path);
    for (const char* expected : {"Interview", "Anna:", "00:00 - 00:04", "Hello there.", "Speaker 1:", "See you."})
        EXPECT_TRUE(content.contains(expected)) << expected << "\n" << content.toStdString();
    EXPECT_FALSE(content.contains("Anna: ")) << "the PDF's speaker line has no space after the colon";
}

TEST_F(PdfExport, ChineseAndJapaneseTextIsDrawnAndExtractable)
{
    TranscribeJob* job = makeJob("会议记录", {{"你好，世界。今天我们讨论项目的进展。", 0, 3}, {"こんにちは、元気ですか。", 3, 6}});
    TranscribeJobExportVM vm(job);
    QString content = text(writePdf(vm, "cjk.pdf"));
    EXPECT_TRUE(content.contains("会议记录")) << content.toStdString();
    // Wrapping may put line breaks between characters, so whitespace is taken out first. remove
    // changes content itself, which is why the title is checked before.
    EXPECT_TRUE(content.remove(QRegularExpression("\\s")).contains("你好，世界。今天我们讨论项目的进展。こんにちは、元気ですか。"))
        << content.toStdString();
}

TEST_F(PdfExport, AnEmptyBodyGivesOnePageWithTheTitleAlone)
{
    TranscribeJobExportVM vm(makeJob("Only a title", {}));
    const QString path = writePdf(vm, "title.pdf");
    EXPECT_EQ(info(path, "Pages"), "1");
    // pdftotext ends a page with a form feed, which trimmed takes off.
    EXPECT_EQ(text(path).trimmed(), "Only a title");
}

// Each line lands exactly once, inside the margins, and pages after the first start at the top margin
// (below at most the empty line that separates two segments).
TEST_F(PdfExport, ALongTranscriptBreaksBetweenLinesAcrossPages)
{
    std::vector<TestSegment> segments;
    // The number makes the first word unique, so "Line17" can be counted in place of the whole
    // line.
    for (int i = 1; i <= 150; ++i)
        segments.push_back({QString("Line%1 says something quite ordinary.").arg(i), float(i), float(i + 1)});
    TranscribeJobExportVM vm(makeJob("A title long enough to wrap onto a second line when it is set in bold "
                                     "eighteen point type across the page",
                                     segments));
    vm.setTextExportMode(TextExportMode::segmented);
    const QString path = writePdf(vm, "long.pdf");

    const int pages = info(path, "Pages").toInt();
    EXPECT_GT(pages, 2);
    std::map<QString, int> seen;
    std::map<int, double> firstTop;
    for (const PlacedWord& word : words(path)) {
        // With half a point of tolerance, x must lie within 49.5 to 545.7 and y within 49.5 to
        // 792.3.
        EXPECT_GE(word.xMin, 49.5) << word.text.toStdString();
        EXPECT_LE(word.xMax, 595.2 - 49.5) << word.text.toStdString();
        EXPECT_GE(word.yMin, 49.5) << word.text.toStdString();
        EXPECT_LE(word.yMax, 841.8 - 49.5) << word.text.toStdString() << " on page " << word.page;
        if (word.text.startsWith("Line"))
            ++seen[word.text];
        if (!firstTop.count(word.page))
            firstTop[word.page] = word.yMin;
    }
    // 150 different keys mean no line was lost; a count of 1 means none was drawn twice, say at a
    // page break.
    EXPECT_EQ(seen.size(), 150u);
    for (const auto& [line, count] : seen)
        EXPECT_EQ(count, 1) << line.toStdString();
    // Page 1 is left out because it begins with the title. The limit adds up to 80 points.
    for (int page = 2; page <= pages; ++page)
        EXPECT_LT(firstTop[page], 50 + 12 + 6 + 12) << "page " << page;
}

// A rerun or a shard of an archive makes the job's PDF again: the bytes are the same, dated by the job
// rather than by the clock.
TEST_F(PdfExport, TheSameJobGivesTheSameBytesDatedWhenTheJobWasMade)
{
    TranscribeJob* job = interviewJob();
    // The zone is one hour ahead of UTC, so 10:00:05 here is the 09:00:05Z expected below.
    job->setDateCreated(QDateTime(QDate(2019, 6, 1), QTime(10, 0, 5), QTimeZone(3600)));
    TranscribeJobExportVM first(job);
    TranscribeJobExportVM second(job);
    const QString firstPath = writePdf(first, "first.pdf");
    const QString secondPath = writePdf(second, "second.pdf");

    const ChildProcess pdfinfo = ChildProcess::run("pdfinfo", {"-isodates", firstPath});
    EXPECT_TRUE(QString::fromUtf8(pdfinfo.standardOutput).contains(QRegularExpression("CreationDate:\\s+2019-06-01T09:00:05Z")))
        << pdfinfo.standardOutput.toStdString();
    QFile firstFile(firstPath);
    QFile secondFile(secondPath);
    ASSERT_TRUE(firstFile.open(QIODevice::ReadOnly) && secondFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(firstFile.readAll(), secondFile.readAll());
}

} // namespace
