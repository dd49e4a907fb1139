/*
 * Compares what the export preview shows with what the real writers produce, so the two cannot
 * drift apart unnoticed. A TranscribeJobExportVM holds the job and the options; an ExportPreviewVM
 * built on it is read again after each change, without being rebuilt. The helpers turn the
 * preview's blocks, lists of lines with a role and a text, back into each format's output. One
 * test sweeps the option combinations, while the others pin exact lines, paragraphs, CSV rows and
 * change signals.
 */
#include "QtPrinters.h"
#include "TranscriptFixture.h"

#include "model/SegmentSpeaker.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"
#include "processing/PdfExportWriter.h"
#include "processing/TranscribeJobExportVM.h"
#include "ui/export/ExportPreviewVM.h"

#include <QSignalSpy>

namespace {

// An absent key reads as an empty string, so a misspelt key shows up as a failed comparison
// further on.
QString line(const QVariant& entry, const char* key)
{
    return entry.toMap().value(key).toString();
}

// The lines of a block as text, and their roles.
QString blockText(const QVariant& block)
{
    QStringList lines;
    for (const QVariant& entry : block.toList())
        lines.append(line(entry, "text"));
    return lines.join('\n');
}

QStringList blockRoles(const QVariant& block)
{
    QStringList roles;
    for (const QVariant& entry : block.toList())
        roles.append(line(entry, "role"));
    return roles;
}

// Puts one blank line between blocks, the way cues are separated in SRT and VTT.
QString joinedBlocks(const QVariantList& blocks)
{
    QStringList texts;
    for (const QVariant& block : blocks)
        texts.append(blockText(block));
    return texts.join("\n\n");
}

// What the Markdown writer makes of the preview's items: its markup put back around them.
QString markdownFromPreview(const ExportPreviewVM& preview, LanguageExportMode mode)
{
    // Speaker and time lines are added as they come, while text and translation are held back
    // until the block ends, because the language mode decides how the two are combined.
    QString text = preview.markdownTitle() + "\n\n";
    for (const QVariant& block : preview.documentBlocks()) {
        QString translation;
        QString body;
        for (const QVariant& entry : block.toList()) {
            const QString role = line(entry, "role");
            const QString value = line(entry, "text");
            if (role == "speaker")
                text += "**" + value + "**\n";
            else if (role == "time")
                text += "<span style=\"color:gray\">" + value + "</span>\n";
            else if (role == "text")
                body = value;
            else if (role == "translation")
                translation = value;
        }
        // With both languages the line break is added even if there is no translation, so "Two."
        // gives "Two.\n" followed by the blank line. Single-language modes use the text entry
        // alone.
        text += '\n' + (mode == LanguageExportMode::both ? body + '\n' + translation : body) + "\n\n";
    }
    // Drops the blank line after the last block, and for a job without blocks the one after the
    // title.
    return text.trimmed();
}

// What the PDF document draws as its body, put together from the preview's segment blocks: the
// document writes a colon after the name, the preview does not.
QString pdfBodyFromPreview(const ExportPreviewVM& preview)
{
    // Unlike the Markdown helper, this one keeps the blank line after the last block, as the PDF
    // body has it too.
    QString text;
    for (const QVariant& block : preview.documentBlocks()) {
        for (const QVariant& entry : block.toList()) {
            const QString role = line(entry, "role");
            text += line(entry, "text") + (role == "speaker" ? ":\n" : role == "time" ? "\n" : "");
            // Text gets a line break only when something follows it in the block, namely its
            // translation. The entries are compared by value, which works because their roles
            // differ.
            if (role == "text" && entry != block.toList().last())
                text += '\n';
        }
        text += "\n\n";
    }
    return text;
}

class ExportPreviewTest : public TranscriptFixture {
protected:
    // Quotes, commas, a line break, a missing speaker and missing translations, favourites between.
    TranscribeJob* richJob()
    {
        // The times lie around the full hour on purpose: 3599.999 is still written as 59:59,999,
        // while 3600 needs an hour field, 01:00:00,000.
        return makeJob("Q&A: \"Budget\", 2/3", {
            {"Hello, \"team\".", 0.0f, 4.35f, "Anna", "Hallo, \"Team\".", true},
            {"Two\nlines", 65.25f, 70.0f, std::nullopt, std::nullopt, false},
            {"Last one", 3599.999f, 3600.0f, "Ben", "Letzte", true},
        });
    }
};

TEST_F(ExportPreviewTest, EveryPreviewShowsWhatItsWriterWrites)
{
    // Segments without text, which subtitles leave out.
    TranscribeJob* blanks = makeJob("Blanks", {
        {"", 0.0f, 1.0f, "Anna"},
        {" \n", 1.0f, 2.0f},
        {"Kept", 2.0f, 3.0f, std::nullopt, "Behalten"},
    });
    // The job without segments covers the outputs that have a header or title but no rows or
    // blocks.
    const QList<TranscribeJob*> jobs{richJob(), makeJob("Empty", {}), blanks};
    for (TranscribeJob* job : jobs) {
        // Exporter and preview are created once per job and reused for all combinations, so the
        // preview has to follow the exporter's current options.
        TranscribeJobExportVM exporter(job);
        const ExportPreviewVM preview(exporter);
        for (const LanguageExportMode language : allCases<LanguageExportMode>()) {
            // Each of the five bits is one switch: 1 timestamps, 2 milliseconds, 4 speakers, 8
            // favourites only, 16 speaker style. For example, 21 = 16 + 4 + 1 means bracket or
            // voice style with speakers and timestamps, without milliseconds, for all segments.
            for (int flags = 0; flags < 32; ++flags) {
                exporter.setLanguageExportMode(language);
                exporter.setSrtSpeakerStyle(flags & 16 ? SubtitleSpeakerStyle::brackets : SubtitleSpeakerStyle::nameLine);
                exporter.setVttSpeakerStyle(flags & 16 ? SubtitleSpeakerStyle::voice : SubtitleSpeakerStyle::nameLine);
                exporter.setShowTimestamps(flags & 1);
                exporter.setShowMilliseconds(flags & 2);
                exporter.setShowSpeakers(flags & 4);
                exporter.setShowFavOnly(flags & 8);
                const std::string trace = job->title().toStdString() + ", " + rawValue(language).toStdString()
                    + ", options " + std::to_string(flags);

                // Each row ends in a line break. Without rows nothing may follow the header line,
                // and joining an empty list would otherwise add a blank one.
                EXPECT_EQ(preview.csvHeader() + '\n' + (preview.csvRows().isEmpty() ? "" : preview.csvRows().join('\n') + '\n'),
                          exporter.exportCSV()) << trace;
                EXPECT_EQ(preview.jsonText(), exporter.exportJSON()) << trace;
                EXPECT_EQ(joinedBlocks(preview.srtBlocks()).toStdString(), exporter.exportSRT().toStdString()) << trace;
                // Joining the header as a list element keeps the separator when there are no cues:
                // the result is then "WEBVTT" followed by two line breaks.
                EXPECT_EQ(QStringList({"WEBVTT", joinedBlocks(preview.vttBlocks())}).join("\n\n"), exporter.exportVTT())
                    << trace;
                EXPECT_EQ(markdownFromPreview(preview, language), exporter.exportMarkdown()) << trace;

                // The text mode is varied only here, for plain text and the PDF body; the
                // comparisons above run once per option set.
                for (const TextExportMode mode : allCases<TextExportMode>()) {
                    exporter.setTextExportMode(mode);
                    EXPECT_EQ(preview.plainText(), exporter.exportPlainText(mode)) << trace;
                    const ExportSource source{job->title(), exporter.exportSegments(), {
                        exporter.showTimestamps(), exporter.showMilliseconds(), exporter.showSpeakers(), mode, language}};
                    // Segmented PDFs are rebuilt from the blocks, while running text consists of
                    // paragraphs set apart by two blank lines.
                    if (mode == TextExportMode::segmented)
                        EXPECT_EQ(pdfBodyFromPreview(preview), PdfExportWriter::body(source)) << trace;
                    else
                        EXPECT_EQ(preview.pdfParagraphs().join("\n\n\n"), PdfExportWriter::body(source)) << trace;
                }
            }
        }
    }
}

TEST_F(ExportPreviewTest, BlocksListTheLinesEachFormatShowsInOrder)
{
    TranscribeJobExportVM exporter(interviewJob());
    const ExportPreviewVM preview(exporter);
    exporter.setShowSpeakers(true);
    exporter.setShowMilliseconds(true);
    exporter.setLanguageExportMode(LanguageExportMode::both);
    // In these two styles the name is part of the text line. The VTT voice span opens before the
    // text and closes after the translation, so it covers both lines.
    EXPECT_EQ(blockText(preview.srtBlocks()[0]), "1\n00:00:00,000 --> 00:00:04,500\nAnna: Hello there.\nHallo.");
    EXPECT_EQ(blockText(preview.vttBlocks()[0]), "00:00:00.000 --> 00:00:04.500\n<v Anna>Hello there.\nHallo.</v>");
    // From here on the name stands on a line of its own, which gives the cue blocks a separate
    // "speaker" entry.
    exporter.setSrtSpeakerStyle(SubtitleSpeakerStyle::nameLine);
    exporter.setVttSpeakerStyle(SubtitleSpeakerStyle::nameLine);

    const QVariantList srt = preview.srtBlocks();
    ASSERT_EQ(srt.size(), 2);
    EXPECT_EQ(blockRoles(srt[0]), (QStringList{"number", "time", "speaker", "text", "translation"}));
    EXPECT_EQ(blockText(srt[0]), "1\n00:00:00,000 --> 00:00:04,500\nAnna:\nHello there.\nHallo.");
    // The second segment has no speaker and no translation. The name falls back to "Speaker 1",
    // and the translation line is left out instead of being shown empty, although both languages
    // are chosen.
    EXPECT_EQ(blockText(srt[1]), "2\n00:01:05,250 --> 00:01:10,000\nSpeaker 1:\nSee you.");

    const QVariantList vtt = preview.vttBlocks();
    EXPECT_EQ(blockRoles(vtt[1]), (QStringList{"time", "speaker", "text"}));
    EXPECT_EQ(blockText(vtt[1]), "00:01:05.250 --> 00:01:10.000\nSpeaker 1:\nSee you.");

    const QVariantList document = preview.documentBlocks();
    // Document blocks put the speaker before the time, the reverse of the cues, and have no
    // number.
    EXPECT_EQ(blockRoles(document[0]), (QStringList{"speaker", "time", "text", "translation"}));
    EXPECT_EQ(blockText(document[0]), "Anna\n00:00,000 - 00:04,500\nHello there.\nHallo.");
    EXPECT_EQ(preview.markdownTitle(), "### Interview");
    EXPECT_EQ(preview.title(), "Interview");

    exporter.setShowTimestamps(false);
    exporter.setShowSpeakers(false);
    EXPECT_EQ(blockRoles(preview.documentBlocks()[1]), QStringList{"text"});
    EXPECT_EQ(blockRoles(preview.srtBlocks()[1]), (QStringList{"number", "time", "text"}))
        << "cues keep their time line without timestamps";
}

TEST_F(ExportPreviewTest, RunningTextParagraphsFollowTheLanguage)
{
    TranscribeJobExportVM exporter(makeJob("Talk", {{"One.", 0, 1, {}, "Eins."}, {"Two.", 1, 2}, {"Three.", 2, 3, {}, "Drei."}}));
    const ExportPreviewVM preview(exporter);
    EXPECT_EQ(preview.pdfParagraphs(), QStringList{"One. Two. Three."});
    exporter.setLanguageExportMode(LanguageExportMode::translated);
    // The double space is expected: the untranslated middle segment contributes an empty piece, so
    // "Eins.", "" and "Drei." are joined by two spaces.
    EXPECT_EQ(preview.pdfParagraphs(), QStringList{"Eins.  Drei."});
    exporter.setLanguageExportMode(LanguageExportMode::both);
    EXPECT_EQ(preview.pdfParagraphs(), (QStringList{"One. Two. Three.", "Eins.  Drei."}));
    EXPECT_FALSE(preview.pdfSegmented());

    TranscribeJobExportVM empty(makeJob("Nothing", {}));
    const ExportPreviewVM emptyPreview(empty);
    // Running text of an empty job is one empty paragraph, whereas its segmented form has no
    // blocks at all.
    EXPECT_EQ(emptyPreview.pdfParagraphs(), QStringList{""});
    empty.setTextExportMode(TextExportMode::segmented);
    EXPECT_TRUE(emptyPreview.pdfSegmented());
    EXPECT_TRUE(emptyPreview.documentBlocks().isEmpty());
}

TEST_F(ExportPreviewTest, CsvRowsKeepQuotedLineBreaksAndCommas)
{
    TranscribeJobExportVM exporter(richJob());
    exporter.setShowMilliseconds(true);
    const ExportPreviewVM preview(exporter);
    EXPECT_EQ(preview.csvHeader(), "ID,Start,End,Text");
    // Times are quoted because they contain a comma, and quotes inside the text are doubled. The
    // second row stays a single list entry despite its line break, so rows must not be obtained by
    // splitting the CSV at line ends.
    EXPECT_EQ(preview.csvRows(), (QStringList{
        R"(1,"00:00,000","00:04,350","Hello, ""team"".")",
        "2,\"01:05,250\",\"01:10,000\",\"Two\nlines\"",
        R"(3,"59:59,999","01:00:00,000","Last one")",
    }));
}

TEST_F(ExportPreviewTest, AnnouncesEveryChangeOfOptionsOrTranscript)
{
    TranscribeJob* job = interviewJob();
    TranscribeJobExportVM exporter(job);
    // Names must be shown, or the renamed speaker would not appear in the cue checked below.
    exporter.setShowSpeakers(true);
    const ExportPreviewVM preview(exporter);
    QSignalSpy changes(&preview, &ExportPreviewVM::changed);

    exporter.setShowFavOnly(true);
    EXPECT_EQ(changes.count(), 1);
    exporter.setShowFavOnly(false);

    // The spy is cleared before each step, so every count belongs to one change alone. This also
    // discards the signal from switching favourites back off.
    changes.clear();
    job->orderedSegments().first()->setText("Hi.");
    EXPECT_EQ(changes.count(), 1) << "segment text";
    EXPECT_TRUE(preview.plainText().startsWith("Interview\n\nHi. "));

    changes.clear();
    job->speakers().first()->setName("Anne");
    EXPECT_EQ(changes.count(), 1) << "speaker name";
    EXPECT_EQ(blockText(preview.srtBlocks()[0]), "1\n00:00:00,000 --> 00:00:04,500\nAnne: Hi.");

    changes.clear();
    job->setTitle("Interview, take 2");
    EXPECT_EQ(changes.count(), 1) << "title";
    EXPECT_EQ(preview.markdownTitle(), "### Interview, take 2");

    changes.clear();
    // The spy was cleared before both this line and the next, so the check accepts a signal from
    // either of them.
    auto* added = new TranscribeSegment("Bye.", job, 71, 72, 1, 2);
    job->setIsOrdered(false);
    EXPECT_GE(changes.count(), 1) << "a new segment";
    EXPECT_EQ(preview.srtBlocks().size(), 3);
    changes.clear();
    // A change to the added segment must be announced as well, which shows that the preview's
    // watching is not limited to the segments it was opened with.
    added->setFavorite(true);
    EXPECT_EQ(changes.count(), 1) << "the new segment is watched too";
}

} // namespace
