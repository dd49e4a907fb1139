/*
 * Exercises the tab's view model over one job's speakers: adding, merging, deleting, applying
 * presets, parsing colours and starting a diarisation. A test builds a SpeakersTabVM on the
 * fixture's services, acts through the tab or directly on the job, then reads the outcome from the
 * job's segments and from the rows of the list model. Job, save counter and diarisation view model
 * are shared by test and tab, so a change made on one side has to show on the other. Changes to a
 * segment's speaker made outside the tab reach the row counts through the event loop, so such
 * tests process events before they read.
 */
#include "SidePanelFixture.h"

#include "WavBytes.h"

#include "engines/runners/SpeakerDiarizationVM.h"
#include "model/ColorUtils.h"
#include "model/DefaultSpeaker.h"
#include "model/FileUtils.h"
#include "model/SegmentSpeaker.h"
#include "model/TranscribeSegment.h"
#include "ui/sidepanel/SpeakerListModel.h"
#include "ui/sidepanel/SpeakersTabVM.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

class SpeakersTab : public SidePanelFixture {
protected:
    // Speakers "A" (index 0), "B" (index 2) and "C" (index 5), owning segments 0, 1 and 2; segment 3 has none.
    void addSpeakers()
    {
        const QList<TranscribeSegment*> ordered = segments();
        // The indexes have gaps so that a row number cannot pass for a speaker index: C sits in
        // row 2 but has index 5.
        const std::pair<const char*, qint64> made[] = {{"A", 0}, {"B", 2}, {"C", 5}};
        for (qsizetype i = 0; i < 3; ++i) {
            auto* speaker = new SegmentSpeaker(QString::fromLatin1(made[i].first), made[i].second, std::nullopt);
            job->appendSpeaker(speaker);
            ordered[i]->setSpeaker(speaker);
        }
    }
    QStringList speakerOf() const
    {
        // A dash stands for a segment without a speaker, which keeps one entry per segment in
        // order and lets a whole assignment be compared at once.
        QStringList names;
        for (const TranscribeSegment* segment : job->orderedSegments())
            names.append(segment->speaker() ? segment->speaker()->name() : "-");
        return names;
    }
    QStringList rowNames(const SpeakersTabVM& tab) const
    {
        // Names come from the rows and not from job->speakers(), so a list that fell behind the
        // job would be noticed.
        QStringList names;
        for (int row = 0; row < tab.speakerList().rowCount(); ++row)
            names.append(tab.speakerList().speakerAt(row)->name());
        return names;
    }
    QString audioPath() const
    {
        return QDir(FileUtils::appSupportSubdirectory("audio").value()).filePath(job->id() + "-audio.wav");
    }
    // The same object the tab drives, so a test can set its state or feed it results without a
    // real run.
    SpeakerDiarizationVM& diarization = *services().diarizationVM;
};

TEST_F(SpeakersTab, AddedSpeakersFollowTheHighestIndexWithThePaletteColour)
{
    SpeakersTabVM tab(services());
    tab.addSpeaker();
    SegmentSpeaker* first = job->speakers().first();
    // The name counts from one while the index counts from zero.
    EXPECT_EQ(first->name(), "Speaker 1");
    EXPECT_EQ(first->index(), 0);
    EXPECT_EQ(first->color(), hexString(speakerColor(0)));
    EXPECT_EQ(saves, 1);

    // Raising the only index to 2 leaves a gap. The next speaker gets 2 + 1 = 3, and so "Speaker
    // 4", where counting the speakers would have given 1.
    first->setIndex(2);
    tab.addSpeaker();
    EXPECT_EQ(job->speakers().last()->index(), 3);
    EXPECT_EQ(job->speakers().last()->name(), "Speaker 4");
    job->speakers().last()->setIndex(14);
    tab.addSpeaker();
    EXPECT_EQ(job->speakers().last()->index(), 15);
    // Index 15 draws with colour 1, since 15 - 14 = 1.
    EXPECT_EQ(job->speakers().last()->color(), hexString(speakerColor(1))) << "the palette repeats after 14";
    EXPECT_EQ(tab.speakerList().rowCount(), 3);
}

TEST_F(SpeakersTab, MergeMovesTheSelectedSpeakersSegmentsToTheFirstSelected)
{
    addSpeakers();
    SpeakersTabVM tab(services());
    EXPECT_EQ(rowNames(tab), (QStringList{"A", "B", "C"}));
    EXPECT_TRUE(tab.canMerge());
    // No selection was made before this, yet a merge was possible: a new tab starts with its
    // speakers selected, and clearing A leaves B and C.
    tab.setSelected(0, false);
    EXPECT_EQ(tab.selectedSpeakerIds().size(), 2);
    EXPECT_FALSE(tab.allSelected());
    // Set back to zero so that only the save made by the merge is counted below.
    saves = 0;
    tab.mergeSelectedSpeakers();
    // B comes first among the selected, so it takes segment 2 from C and C's row goes away. A was
    // not selected and keeps its segment, and the segment without a speaker stays without one.
    EXPECT_EQ(speakerOf(), (QStringList{"A", "B", "B", "-"}));
    EXPECT_EQ(rowNames(tab), (QStringList{"A", "B"}));
    EXPECT_EQ(tab.speakerList().data(tab.speakerList().index(1), SpeakerListModel::countRole).toInt(), 2);
    EXPECT_EQ(saves, 1);
    tab.setSelected(0, false);
    EXPECT_FALSE(tab.canMerge()) << "one selected speaker cannot merge";
    // With fewer than two speakers selected the call must leave the rows as they are, even when it
    // is made despite canMerge().
    tab.mergeSelectedSpeakers();
    EXPECT_EQ(rowNames(tab), (QStringList{"A", "B"}));
}

// The table's speaker menu gives segments to a speaker without touching the speaker record.
TEST_F(SpeakersTab, ASpeakerCountsTheSegmentsGivenToItFromTheTable)
{
    SpeakersTabVM tab(services());
    tab.addSpeaker();
    SegmentSpeaker* added = job->speakers().last();
    // Created after the speaker was added, so the signals of that insertion are not counted.
    QSignalSpy countsChanged(&tab.speakerList(), &QAbstractItemModel::dataChanged);
    segments()[0]->setSpeaker(added);
    segments()[2]->setSpeaker(added);
    // The recount waits for the event loop, which is how two setSpeaker calls end in a single
    // dataChanged.
    QCoreApplication::processEvents();
    EXPECT_EQ(countsChanged.size(), 1) << "both moves are counted at once";
    EXPECT_EQ(tab.speakerList().data(tab.speakerList().index(0), SpeakerListModel::countRole).toInt(), 2);
    segments()[0]->setSpeaker(nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(tab.speakerList().data(tab.speakerList().index(0), SpeakerListModel::countRole).toInt(), 1);
}

// A diarisation moves segments between speakers without touching the speaker records themselves.
TEST_F(SpeakersTab, TheRowsLearnTheirCountsWhenADiarisationEnds)
{
    SpeakersTabVM tab(services());
    using marlowave::TimedSpeakerSegment;
    // Set by hand to stand for a running diarisation; the recount under test hangs on this flag
    // going back to false.
    diarization.setIsProcessing(true);
    // The spans 0 to 2 and 2 to 8 share out the job's four segments, one to the first speaker and
    // three to the second.
    diarization.applyResults({TimedSpeakerSegment{"", "1", {}, 0, 2, 1}, TimedSpeakerSegment{"", "2", {}, 2, 8, 1}});
    const auto count = [&](int row) {
        return tab.speakerList().data(tab.speakerList().index(row), SpeakerListModel::countRole).toInt();
    };
    ASSERT_EQ(tab.speakerList().rowCount(), 2);
    // Watching starts once the results are in, so the one signal expected below comes from the end
    // of processing. No events are processed here: the counts must be right as soon as the flag
    // falls.
    QSignalSpy countsChanged(&tab.speakerList(), &QAbstractItemModel::dataChanged);
    diarization.setIsProcessing(false);
    EXPECT_EQ(countsChanged.size(), 1) << "the rows learn their new counts";
    EXPECT_EQ(count(0), 1);
    EXPECT_EQ(count(1), 3);
}

TEST_F(SpeakersTab, DeletingASpeakerHandsItsSegmentsToTheLowestRemainingIndex)
{
    addSpeakers();
    SpeakersTabVM tab(services());
    QSignalSpy countsChanged(&tab.speakerList(), &QAbstractItemModel::dataChanged);
    // The argument is a row, not a speaker index: row 1 is B. Its segment goes to A, whose index 0
    // is the lowest left, so A then counts 2.
    tab.deleteSpeaker(1);
    EXPECT_EQ(speakerOf(), (QStringList{"A", "A", "C", "-"}));
    EXPECT_EQ(countsChanged.size(), 1) << "the rows learn their new counts";
    EXPECT_EQ(tab.speakerList().data(tab.speakerList().index(0), SpeakerListModel::countRole).toInt(), 2);
    // With A gone, C is the only speaker left and takes both of A's segments.
    tab.deleteSpeaker(0);
    EXPECT_EQ(speakerOf(), (QStringList{"C", "C", "C", "-"}));
    // Nobody is left to inherit, so the segments end without a speaker instead of pointing at the
    // deleted one.
    tab.deleteSpeaker(0);
    EXPECT_EQ(speakerOf(), (QStringList{"-", "-", "-", "-"}));
    EXPECT_EQ(tab.speakerList().rowCount(), 0);
    EXPECT_TRUE(job->speakers().isEmpty());
    // Appended to the job and not through the tab: the list must still follow the job after it has
    // been emptied.
    job->appendSpeaker(new SegmentSpeaker("Added elsewhere", 0, std::nullopt));
    EXPECT_EQ(rowNames(tab), QStringList{"Added elsewhere"});
}

TEST_F(SpeakersTab, PresetsAndColoursFromHexText)
{
    auto* orange = new DefaultSpeaker("Host", QStringLiteral("#FF8800"), false);
    auto* plain = new DefaultSpeaker("Guest", std::nullopt, std::nullopt);
    // Host is inserted first but dated ten seconds later, so the order Guest, Host can only come
    // from the dates.
    orange->setDateCreated(QDateTime::currentDateTimeUtc().addSecs(10));
    plain->setDateCreated(QDateTime::currentDateTimeUtc());
    onboarding.context->insert(orange);
    onboarding.context->insert(plain);
    addSpeakers();
    SpeakersTabVM tab(services());
    EXPECT_EQ(tab.presetNames(), (QStringList{"Guest", "Host"})) << "oldest first";
    // Row 0 takes preset 1, which is Host in the sorted list. Name, colour and display flag are
    // taken over while the speaker keeps its own index.
    tab.applyPreset(0, 1);
    SegmentSpeaker* speaker = tab.speakerList().speakerAt(0);
    EXPECT_EQ(speaker->name(), "Host");
    EXPECT_EQ(speaker->display(), false);
    EXPECT_EQ(speaker->index(), 0);
    const auto colourOfRow = [&tab] { return tab.speakerList().data(tab.speakerList().index(0), SpeakerListModel::colorRole).value<QColor>(); };
    EXPECT_EQ(colourOfRow(), QColor(0xFF, 0x88, 0x00));
    // Lower case, surrounding white space and a missing hash sign must all give the same colour as
    // the plain form.
    for (const char* text : {"#ff8800", "  #FF8800 \n", "FF8800"}) {
        speaker->setColor(QString::fromLatin1(text));
        EXPECT_EQ(colourOfRow(), QColor(0xFF, 0x88, 0x00)) << text;
    }
    speaker->setColor(QStringLiteral("#FFF"));
    EXPECT_EQ(colourOfRow(), colorFromHex(std::nullopt)) << "three digits draw in the text colour";
    // Guest has no colour, and applying it clears the speaker's colour instead of leaving the old
    // text in place.
    tab.applyPreset(0, 0);
    EXPECT_EQ(speaker->color(), std::nullopt);
    EXPECT_EQ(colourOfRow(), colorFromHex(std::nullopt));
    tab.setColor(0, QColor(10, 20, 30, 40));
    // In hexadecimal 10, 20 and 30 are 0A, 14 and 1E; the alpha of 40 has no digits in the stored
    // text.
    EXPECT_EQ(speaker->color(), "#0A141E") << "alpha is not kept";
}

TEST_F(SpeakersTab, DiarisationWithoutSegmentsOnlyShowsTheToast)
{
    // With no segments the start must stop before processing begins, leaving the popup text as the
    // only effect.
    job->setSegments({});
    SpeakersTabVM tab(services());
    tab.startDiarization();
    EXPECT_EQ(popup.text(), "No segments found. Please run the transcription first before performing speaker diarization.");
    EXPECT_FALSE(diarization.isProcessing());
}

TEST_F(SpeakersTab, TheDiarisationRunnerFailsReadablyAndNoSpeakerIsMadeUp)
{
    // The models are missing and the hub is a loopback port nobody listens on, so the download fails.
    qputenv("REGISTRY_URL", "http://127.0.0.1:9");
    QFile media(onboarding.home.path() + "/interview.wav");
    ASSERT_TRUE(media.open(QIODevice::WriteOnly));
    media.close();
    job->setUrl(QUrl::fromLocalFile(media.fileName()));
    QFile audio(audioPath());
    ASSERT_TRUE(audio.open(QIODevice::WriteOnly));
    // A readable WAV of two samples lets the run get past its audio file, so that the failure
    // comes from the model download.
    audio.write(WavBytes::riff(WavBytes::pcmFormat() + WavBytes::chunk("data", WavBytes::samplesOf({100, -100}))));
    audio.close();
    SpeakersTabVM tab(services());
    ASSERT_TRUE(tab.canStartDiarization());
    tab.startDiarization();
    // The flag is up as soon as the call returns, and while it is up a second start is refused.
    EXPECT_TRUE(diarization.isProcessing());
    EXPECT_FALSE(tab.canStartDiarization());
    ASSERT_TRUE(waitUntil([this] { return !diarization.isProcessing(); }));
    EXPECT_TRUE(diarization.hasError());
    EXPECT_FALSE(tab.errorText().isEmpty());
    EXPECT_EQ(diarization.diarizatingProgressLabel(), "Error: " + tab.errorText());
    EXPECT_TRUE(job->speakers().isEmpty());
    EXPECT_EQ(speakerOf(), (QStringList{"-", "-", "-", "-"}));

    // Without the audio file the run fails for another reason, and the message has to name the
    // file. A failed run leaves the tab ready to start again.
    QFile::remove(audioPath());
    tab.startDiarization();
    ASSERT_TRUE(waitUntil([this] { return !diarization.isProcessing(); }));
    EXPECT_TRUE(tab.errorText().contains("audio.wav")) << tab.errorText().toStdString();
    EXPECT_TRUE(tab.canStartDiarization());
    // The environment belongs to the whole process, so a value left behind would reach the tests
    // that run after this one.
    qunsetenv("REGISTRY_URL");
}
