// The side panel's changes to a transcript as steps of the job's undo history: the speakers' edits and a
// reflow each undo and redo exactly, as a second connection reads the store file back.
#include "HistoryStepCheck.h"
#include "SidePanelFixture.h"
#include "StoredTranscript.h"

#include "engines/runners/SpeakerDiarizationVM.h"
#include "model/DefaultSpeaker.h"
#include "model/SegmentSpeaker.h"
#include "model/TranscribeSegment.h"
#include "model/TranscribeWord.h"
#include "processing/SubtitleReflowVM.h"
#include "ui/jobpage/undo/TranscriptHistory.h"
#include "ui/sidepanel/ReflowSheetVM.h"
#include "ui/sidepanel/SpeakerListModel.h"
#include "ui/sidepanel/SpeakersTabVM.h"

#include <QColor>
#include <QCoreApplication>

#include <functional>

namespace {

// The history is created at the end of the constructor, after the setup is saved, so building the
// speakers and words is not itself a step to undo.
class SidePanelHistory : public SidePanelFixture {
protected:
    // Speakers "A", "B" and "C" own segments 0, 1 and 2 and "B" segment 3 too; each word of a text is timed.
    SidePanelHistory()
    {
        job->setJobStatus(JobStatus::completed);
        const QList<TranscribeSegment*> ordered = segments();
        const char* names[] = {"A", "B", "C"};
        for (qint64 i = 0; i < 3; ++i) {
            auto* speaker = new SegmentSpeaker(QString::fromLatin1(names[i]), i, QStringLiteral("#1E90FF"));
            job->appendSpeaker(speaker);
            ordered[i]->setSpeaker(speaker);
        }
        // "B" gets a second segment, so merging or deleting it touches more than one, and its
        // count in the speaker list is 2.
        ordered[3]->setSpeaker(ordered[1]->speaker());
        for (TranscribeSegment* segment : ordered) {
            const QStringList words = segment->text().split(' ');
            for (qsizetype i = 0; i < words.size(); ++i)
                new TranscribeWord(segment, segment->start() + 0.3f * float(i),
                                   segment->start() + 0.3f * float(i + 1), " " + words[i], 0.9f, i);
        }
        // The one preset in the store, which the "preset" case applies by index 0.
        auto* preset = new DefaultSpeaker("Host", QStringLiteral("#FF8800"), false);
        onboarding.context->insert(preset);
        save();
        // The empty braces name no runners to watch; the speaker detection test builds its own
        // history with one.
        history = new TranscriptHistory(*services().jobVM, {});
    }
    // Deleted here, while the members of the base fixture still exist, because the history refers
    // to the job's view model.
    ~SidePanelHistory() override { delete history; }

    void save() { countingSave()(); }
    std::vector<std::string> stored()
    {
        // Runs events that are already queued, so changes waiting on the event loop can reach the
        // file before it is read.
        QCoreApplication::processEvents();
        return storedTranscript(onboarding.context->storePath(), onboarding.home.dataHome() + "/secrets.json",
                                job->id());
    }
    // One entry per segment in order, with "-" for a segment without a speaker, so positions in
    // the list match segment numbers.
    QStringList speakerOf() const
    {
        QStringList names;
        for (const TranscribeSegment* segment : job->orderedSegments())
            names.append(segment->speaker() ? segment->speaker()->name() : "-");
        return names;
    }

    TranscriptHistory* history = nullptr;
};

// The label doubles as the test's name, undoText is the text the history must offer afterwards,
// and change makes the edit on a fresh tab.
struct SpeakerCase {
    const char* label;
    const char* undoText;
    std::function<void(SpeakersTabVM&)> change;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SpeakerCase; otherwise failures would print the raw bytes of the struct.
void PrintTo(const SpeakerCase& step, std::ostream* out)
{
    *out << step.label;
}

class EachSpeakerEdit : public SidePanelHistory, public ::testing::WithParamInterface<SpeakerCase> {};

TEST_P(EachSpeakerEdit, IsOneStepThatUndoesAndRedoesWhatTheStoreHolds)
{
    SpeakersTabVM tab(services());
    // The store reader and the edit are passed as functions, so the check itself chooses when to
    // read and when to change.
    expectOneUndoableStep(*history, [this] { return stored(); }, [&] { GetParam().change(tab); },
                          GetParam().undoText);
}

// The indexes rely on the setup: speaker 1 is "B" and speaker 2 is "C". The merge case selects
// nobody first; in that state the merge puts all segments under "A", as the merge test below
// shows.
const SpeakerCase speakerEdits[] = {
    {"add", "Undo Add Speaker", [](SpeakersTabVM& tab) { tab.addSpeaker(); }},
    {"rename", "Undo Rename Speaker", [](SpeakersTabVM& tab) {
         // Three partial names imitate typing, and finishName ends it; together they must count as
         // one step, not three.
         for (const char* typed : {"B", "Be", "Beatrice"})
             tab.setName(1, typed);
         tab.finishName();
     }},
    {"colour", "Undo Change Speaker Color", [](SpeakersTabVM& tab) { tab.setColor(2, QColor(10, 20, 30)); }},
    {"preset", "Undo Apply Speaker Preset", [](SpeakersTabVM& tab) { tab.applyPreset(0, 0); }},
    {"merge", "Undo Merge Speakers", [](SpeakersTabVM& tab) { tab.mergeSelectedSpeakers(); }},
    {"delete", "Undo Delete Speaker", [](SpeakersTabVM& tab) { tab.deleteSpeaker(1); }},
};

// GoogleTest needs these names to be unique and made of letters, digits or underscores, so a new
// label must keep to that.
INSTANTIATE_TEST_SUITE_P(SidePanelHistory, EachSpeakerEdit, ::testing::ValuesIn(speakerEdits),
                         [](const auto& tested) { return std::string(tested.param.label); });

TEST_F(SidePanelHistory, UndoneSpeakerMergeGivesEverySegmentItsSpeakerBack)
{
    SpeakersTabVM tab(services());
    // Copied before the merge, because "B" is no longer in the speaker list afterwards.
    const QString bId = job->speakers().at(1)->id();
    tab.mergeSelectedSpeakers();
    ASSERT_EQ(speakerOf(), (QStringList{"A", "A", "A", "A"}));
    ASSERT_EQ(tab.speakerList().rowCount(), 1);
    history->undo();
    EXPECT_EQ(speakerOf(), (QStringList{"A", "B", "C", "B"}));
    // The name alone could belong to a newly made speaker; the id shows that the old record is
    // back.
    EXPECT_EQ(job->orderedSegments().at(3)->speaker()->id(), bId);
    EXPECT_EQ(tab.speakerList().rowCount(), 3);
    EXPECT_EQ(tab.speakerList().data(tab.speakerList().index(1), SpeakerListModel::countRole).toInt(), 2);
}

// A reflow replaces every segment and its words; undone, the old records come back under their ids.
TEST_F(SidePanelHistory, ReflowIsOneStepThatBringsTheOldSegmentsAndWordsBack)
{
    SubtitleReflowVM& reflow = *services().reflowVM;
    const std::vector<std::string> before = stored();
    ReflowSheetVM sheet(services());
    sheet.setModeIndex(1);
    sheet.setLimit(3);
    sheet.confirm();
    // Waiting for canUndo as well as the end of the run makes sure that the step has been recorded
    // before it is undone.
    ASSERT_TRUE(waitUntil([&] { return !reflow.isProcessing() && history->canUndo(); }));
    // Read before the undo, since redo has to bring back exactly this state.
    const std::vector<std::string> after = stored();
    ASSERT_GT(job->segments().size(), 4);
    EXPECT_EQ(history->undoText(), "Undo Reflow");
    history->undo();
    EXPECT_EQ(stored(), before);
    EXPECT_EQ(job->segments().size(), 4);
    history->redo();
    EXPECT_EQ(stored(), after);
}

TEST_F(SidePanelHistory, StartingSpeakerDetectionClearsTheHistory)
{
    // The setup's history watches no runner, so it is replaced by one that watches the
    // diarization; the destructor then deletes the new one.
    delete history;
    history = new TranscriptHistory(*services().jobVM, {nullptr, services().diarizationVM});
    SpeakersTabVM tab(services());
    tab.setName(0, "Anna");
    tab.finishName();
    // Without a step here, the check after the clearing would pass for an empty history too.
    ASSERT_TRUE(history->canUndo());
    // Raising the flag is enough to signal the start; no detection runs in this test.
    services().diarizationVM->setIsProcessing(true);
    EXPECT_FALSE(history->canUndo());
    EXPECT_EQ(history->undoReason(), "Nothing to undo: the history was cleared when speaker detection started.");
}

} // namespace
