/*
 * Exports jobs as Word documents and has other programs read them back, so the exporter is not
 * checked by its own code. A test sets the options on the view model, exportDocx writes the file,
 * and read turns it into JSON through python-docx. LibreOffice and Python's zip and XML modules
 * check that the package opens elsewhere. The tools have to be installed on the machine.
 */
#include "ChildProcess.h"
#include "QtPrinters.h"
#include "TranscriptFixture.h"

#include "model/TranscribeJob.h"
#include "processing/TranscribeJobExportVM.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

namespace {

// The distribution's Python, which holds python3-docx whatever other Python comes first on the path.
constexpr const char* debianPython = "/usr/bin/python3";

// python-docx reads the document as Word's object model: the title property, each paragraph's text,
// and the zip entries' dates.
constexpr const char* readBack = R"(import docx, json, sys, zipfile
d = docx.Document(sys.argv[1])
z = zipfile.ZipFile(sys.argv[1])
print(json.dumps({
    "title": d.core_properties.title,
    "created": d.core_properties.created.isoformat() if d.core_properties.created else "",
    "paragraphs": [p.text for p in d.paragraphs],
    "bold": [r.bold for r in d.paragraphs[0].runs],
    "dates": sorted({"%04d-%02d-%02d %02d:%02d:%02d" % i.date_time for i in z.infolist()}),
}))
)";

class DocxExport : public TranscriptFixture {
protected:
    QString exportDocx(TranscribeJobExportVM& vm, const QString& name)
    {
        vm.setSelectedFormat(ExportFormat::docx);
        const QString path = tempPath(name);
        const Status failed = vm.exportToFile(QUrl::fromLocalFile(path));
        EXPECT_FALSE(failed) << (failed ? failed->description.toStdString() : "");
        return path;
    }

    static QJsonObject read(const QString& path)
    {
        // After -c and the script, the path arrives as sys.argv[1], where the script looks for it.
        const ChildProcess python = ChildProcess::run(debianPython, {"-c", readBack, path});
        EXPECT_EQ(python.exitCode, 0) << python.standardError.toStdString();
        // Output that is no JSON gives an empty object, so the comparisons that follow fail
        // without a crash.
        return QJsonDocument::fromJson(python.standardOutput).object();
    }

    static QByteArray contents(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // LibreOffice converts the files in one run, with a profile of its own in the test's home.
    QString convert(const QStringList& paths, const QString& target)
    {
        // Each target gets its own folder. LibreOffice keeps the base name and changes the
        // extension, so controls.docx becomes controls.txt in there.
        const QString out = tempPath("converted-" + target);
        QStringList arguments{"-env:UserInstallation=" + QUrl::fromLocalFile(tempPath("lo-profile")).toString(),
                              "--headless", "--convert-to", target, "--outdir", out};
        const ChildProcess office = ChildProcess::run("soffice", arguments + paths);
        EXPECT_EQ(office.exitCode, 0) << office.standardError.toStdString();
        return out;
    }
};

QStringList strings(const QJsonValue& array)
{
    QStringList list;
    for (const QJsonValue& value : array.toArray())
        list.append(value.toString());
    return list;
}

TEST_F(DocxExport, WordReadsTheTitleAndEachSegmentsSpeakerTimeAndText)
{
    TranscribeJob* job = makeJob("Interview & <Notes>", {{"Hello there.", 0.0f, 4.5f, "Anna", "Hallo."},
                                                         {"Two\nlines\tand a tab", 65.25f, 70.0f, "Ben & Co"}});
    // Zip entries store seconds in steps of two, so an even second is needed for the time to come
    // back unchanged.
    job->setDateCreated(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 8), QTimeZone::utc()));
    TranscribeJobExportVM vm(job);
    vm.setTextExportMode(TextExportMode::segmented);
    vm.setShowSpeakers(true);
    vm.setLanguageExportMode(LanguageExportMode::both);
    const QJsonObject document = read(exportDocx(vm, "segments.docx"));
    EXPECT_EQ(document["title"].toString(), "Interview & <Notes>");
    EXPECT_EQ(document["created"].toString(), "2024-03-05T14:07:08");
    EXPECT_EQ(document["bold"].toArray(), QJsonArray{true});
    // Seconds are cut, so 4.5 shows as 00:04 and 65.25 as 01:05. A line break in the text starts a
    // new paragraph, while a tab stays inside it. A blank paragraph closes each segment and one
    // more ends the document. The second segment has no translation and gets no line for it.
    EXPECT_EQ(strings(document["paragraphs"]),
              (QStringList{"Interview & <Notes>", "Anna:", "00:00 - 00:04", "Hello there.", "Hallo.", "", "Ben & Co:",
                           "01:05 - 01:10", "Two", "lines\tand a tab", "", ""}));
    // The zip's entries carry the job's creation time, never the clock's.
    EXPECT_EQ(strings(document["dates"]), QStringList{"2024-03-05 14:07:08"});

    vm.setTextExportMode(TextExportMode::full);
    vm.setLanguageExportMode(LanguageExportMode::original);
    // Running text joins the segments with a space and leaves out speakers and times, although
    // speakers are still switched on. The line break inside the second segment still splits the
    // paragraph.
    EXPECT_EQ(strings(read(exportDocx(vm, "running.docx"))["paragraphs"]),
              (QStringList{"Interview & <Notes>", "Hello there. Two", "lines\tand a tab"}));
}

// The same job exports the same bytes, however far apart the exports are, as the PDF does.
TEST_F(DocxExport, TheSameJobGivesTheSameBytes)
{
    TranscribeJob* job = interviewJob();
    job->setDateCreated(QDateTime(QDate(2023, 12, 31), QTime(23, 59, 58), QTimeZone::utc()));
    TranscribeJobExportVM vm(job);
    const QByteArray first = contents(exportDocx(vm, "first.docx"));
    // This zone is 14 hours ahead of UTC, so a local time would turn 2023-12-31 23:59:58 into
    // 2024-01-01 13:59:58 and change the bytes.
    qputenv("TZ", "Pacific/Kiritimati");
    const QByteArray second = contents(exportDocx(vm, "second.docx"));
    // The variable belongs to the whole process and would otherwise reach later tests.
    qunsetenv("TZ");
    // Unreadable files give empty bytes, and two of those would compare as equal.
    EXPECT_FALSE(first.isEmpty());
    EXPECT_EQ(first, second) << "another time zone changed the bytes";
    EXPECT_EQ(strings(read(tempPath("second.docx"))["dates"]), QStringList{"2023-12-31 23:59:58"});
}

// Text XML cannot carry (control characters, a lone surrogate, U+FFFE) is left out; the rest of each
// text and every other segment still reach Word and LibreOffice.
TEST_F(DocxExport, TextsWithCharactersXmlForbidsStillOpenInWordAndLibreOffice)
{
    // Half of a surrogate pair stands for no character and has no valid UTF-8 form.
    const QString loneSurrogate(QChar(0xD800));
    TranscribeJob* job = makeJob("Bell\aTitle" + loneSurrogate,
                                 {{QString("Null\x01 and\x0b vertical\x1f unit"), 0.0f, 1.0f, QString("Esc\x1bName")},
                                  {"A \uFFFE non-character", 1.0f, 2.0f},
                                  {"Emoji 🎉 and ümlauts", 2.0f, 3.0f}});
    TranscribeJobExportVM vm(job);
    vm.setTextExportMode(TextExportMode::segmented);
    vm.setShowSpeakers(true);
    vm.setShowTimestamps(false);
    const QString path = exportDocx(vm, "controls.docx");
    // Only the forbidden characters go, so the spaces on either side of U+FFFE both remain.
    // Segments without a speaker are shown as "Speaker 1".
    const QStringList expected{"BellTitle", "EscName:", "Null and vertical unit", "", "Speaker 1:",
                               "A  non-character", "", "Speaker 1:", "Emoji 🎉 and ümlauts", "", ""};
    EXPECT_EQ(strings(read(path)["paragraphs"]), expected);

    // Parses each entry of the package as strict XML. A forbidden character raises an error before
    // anything is printed, and testzip returns nothing when all checksums match, so "ok" means
    // both checks passed.
    const ChildProcess xmllint = ChildProcess::run(debianPython, {"-c",
        "import sys, zipfile, xml.dom.minidom as m\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "[m.parseString(z.read(n)) for n in z.namelist()]\n"
        "print(z.testzip() or 'ok')", path});
    EXPECT_EQ(xmllint.standardOutput.trimmed(), "ok") << xmllint.standardError.toStdString();

    // A conversion to text shows that the words survive in LibreOffice's own reading of the file,
    // not just that it opens.
    const QString text = QString::fromUtf8(contents(convert({path}, "txt:Text") + "/controls.txt"));
    EXPECT_TRUE(text.contains("BellTitle")) << text.toStdString();
    EXPECT_TRUE(text.contains("Null and vertical unit")) << text.toStdString();
    EXPECT_TRUE(text.contains("Emoji 🎉 and ümlauts")) << text.toStdString();
    EXPECT_TRUE(contents(convert({path}, "pdf") + "/controls.pdf").startsWith("%PDF-")) << "LibreOffice made no PDF";
}

} // namespace
