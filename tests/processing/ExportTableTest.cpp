/*
 * Checks that what a job keeps between exports never goes stale. Each test exports a job, changes
 * the model, and exports again through the same view model, comparing the whole output with
 * literal text. One test runs a list of single edits, each on a fresh job so that they cannot add
 * up; the other changes a favourite mark.
 */
#include "QtPrinters.h"
#include "TranscriptFixture.h"

#include "model/ModelContext.h"
#include "model/SegmentSpeaker.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"
#include "processing/TranscribeJobExportVM.h"

#include <functional>

namespace {

class ExportTable : public TranscriptFixture {
protected:
    // Every field the table keeps shows in this CSV: times, speaker, text and translation.
    static QString csv(TranscribeJobExportVM& vm)
    {
        // Timestamps need no setter, since they are on by default. The other options are set on
        // each call, so both exports of a test run under the same ones.
        vm.setSelectedFormat(ExportFormat::csv);
        vm.setShowSpeakers(true);
        vm.setLanguageExportMode(LanguageExportMode::both);
        return vm.exportContent();
    }
};

// The job keeps the table between exports; each edit after a first export must show in the next one.
TEST_F(ExportTable, AnEditAfterAnExportShowsInTheNextExport)
{
    const QString header = "ID,Start,End,Speaker,Text,Translated Text\n";
    const QString hello = "1,00:00,00:04,Anna,\"Hello there.\",\"Hallo.\"\n";
    const QString seeYou = "2,01:05,01:10,Speaker 1,\"See you.\",\"\"\n";
    // One change to the model and the complete CSV expected after it; name only labels a failure.
    struct Edit {
        const char* name;
        std::function<void(ModelContext&, TranscribeSegment& first, TranscribeSegment& second)> apply;
        QString expected;
    };
    // The edits reach the table by different roads: a segment's own fields, its speaker's name,
    // deletion through the store, a new segment, and a changed position. Row numbers are given
    // anew each time, so a reordered job still counts from 1.
    const std::vector<Edit> edits{
        {"text", [](ModelContext&, TranscribeSegment& first, TranscribeSegment&) { first.setText("Hi, you."); },
         header + "1,00:00,00:04,Anna,\"Hi, you.\",\"Hallo.\"\n" + seeYou},
        {"translation",
         [](ModelContext&, TranscribeSegment&, TranscribeSegment& second) { second.setTranslatedText("Tschüss."); },
         header + hello + "2,01:05,01:10,Speaker 1,\"See you.\",\"Tschüss.\"\n"},
        {"times",
         [](ModelContext&, TranscribeSegment& first, TranscribeSegment&) {
             // The CSV cuts times to whole seconds, so 9.5 shows as 00:09.
             first.setStart(2);
             first.setEnd(9.5f);
         },
         header + "1,00:02,00:09,Anna,\"Hello there.\",\"Hallo.\"\n" + seeYou},
        {"speaker given",
         [](ModelContext&, TranscribeSegment& first, TranscribeSegment& second) { second.setSpeaker(first.speaker()); },
         header + hello + "2,01:05,01:10,Anna,\"See you.\",\"\"\n"},
        {"speaker taken away",
         [](ModelContext&, TranscribeSegment& first, TranscribeSegment&) { first.setSpeaker(nullptr); },
         header + "1,00:00,00:04,Speaker 1,\"Hello there.\",\"Hallo.\"\n" + seeYou},
        {"speaker renamed",
         [](ModelContext&, TranscribeSegment& first, TranscribeSegment&) { first.speaker()->setName("Anna B."); },
         header + "1,00:00,00:04,Anna B.,\"Hello there.\",\"Hallo.\"\n" + seeYou},
        {"speaker deleted",
         [](ModelContext& store, TranscribeSegment& first, TranscribeSegment&) { store.remove(first.speaker()); },
         header + "1,00:00,00:04,Speaker 1,\"Hello there.\",\"Hallo.\"\n" + seeYou},
        {"segment deleted",
         [](ModelContext& store, TranscribeSegment&, TranscribeSegment& second) { store.remove(&second); },
         header + hello},
        {"segment added",
         [](ModelContext&, TranscribeSegment& first, TranscribeSegment&) {
             // The segment joins the job passed to its constructor. Its 80 and 81 seconds show as
             // 01:20 and 01:21, and without a speaker it is written as "Speaker 1".
             new TranscribeSegment("Later.", first.job(), 80, 81, 1, 2);
         },
         header + hello + seeYou + "3,01:20,01:21,Speaker 1,\"Later.\",\"\"\n"},
        {"segments reordered",
         [](ModelContext&, TranscribeSegment& first, TranscribeSegment&) { first.setPosition(5); },
         header + "1,01:05,01:10,Speaker 1,\"See you.\",\"\"\n2,00:00,00:04,Anna,\"Hello there.\",\"Hallo.\"\n"},
    };
    for (const Edit& edit : edits) {
        TranscribeJob* job = interviewJob();
        TranscribeJobExportVM vm(job);
        // This first export fills the table. Without it the second one would build everything from
        // scratch and could not reveal stale rows.
        ASSERT_EQ(csv(vm), header + hello + seeYou) << edit.name;
        const QList<TranscribeSegment*> segments = job->orderedSegments();
        edit.apply(*context, *segments[0], *segments[1]);
        EXPECT_EQ(csv(vm), edit.expected) << edit.name;
    }
}

// Favourites are picked per export, so marking one after an export changes the next.
TEST_F(ExportTable, FavouritesOnlyFollowsTheFavouriteMarks)
{
    TranscribeJob* job = interviewJob();
    TranscribeJobExportVM vm(job);
    // Neither segment of the interview starts as a favourite, so the first export holds just the
    // title and a blank line.
    vm.setShowFavOnly(true);
    vm.setShowTimestamps(false);
    vm.setSelectedFormat(ExportFormat::plainText);
    EXPECT_EQ(vm.exportContent(), "Interview\n\n");
    job->orderedSegments()[1]->setFavorite(true);
    EXPECT_EQ(vm.exportContent(), "Interview\n\nSee you.");
}

} // namespace
