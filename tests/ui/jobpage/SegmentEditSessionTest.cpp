/*
 * Checks how a row's text, translation, speaker and times are edited in place. Text and
 * translation are held as local values in the session and reach the segment when the field is
 * left, whichever way that happens, while speaker choices and time steps are written at once. The
 * view model's editing segment says which row is open; the session sets it on starting an edit and
 * also reacts when it is cleared from outside. The tests drive the session directly and compare
 * the segment, the view model and the stored state.
 */
#include "TranscriptTableFixture.h"

#include "model/SegmentSpeaker.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"
#include "pipeline/TranscribeJobVM.h"
#include "ui/jobpage/SegmentEditSession.h"

#include <QVariantMap>

#include <limits>

namespace {

class SegmentEditSessionTest : public TranscriptTableFixture {
protected:
    void SetUp() override
    {
        // The rows differ on purpose: the first has a speaker and a translation, the second has
        // two words and a gap of one second on either side, and the third has neither speaker nor
        // translation.
        job = makeJob({{"first", 0, 1, "Anna", "erste"}, {"second", 2, 3, {}, {}, false, 2}, {"third", 4, 5}});
        vm = &jobVM(job);
        session.setJobVM(vm);
        ordered = job->orderedSegments();
    }

    TranscribeJob* job = nullptr;
    TranscribeJobVM* vm = nullptr;
    SegmentEditSession session;
    // A snapshot from SetUp, so an index keeps meaning the same segment throughout a test.
    QList<TranscribeSegment*> ordered;
};

} // namespace

TEST_F(SegmentEditSessionTest, OpeningAnotherRowCommitsWhatWasTypedAndClosesIt)
{
    session.startTextEdit(ordered[0]);
    session.setLocalText("first, typed");
    // Opening the translation of the same row must not drop the typed text; both values are
    // expected on the segment once another row is opened.
    session.startTranslationEdit(ordered[0]);
    session.setLocalTranslation("erste, getippt");
    EXPECT_EQ(vm->editingSegment(), ordered[0]);

    session.startTextEdit(ordered[1]);
    EXPECT_EQ(ordered[0]->text(), "first, typed");
    EXPECT_EQ(ordered[0]->translatedText(), "erste, getippt");
    EXPECT_EQ(vm->editingSegment(), ordered[1]);
    EXPECT_EQ(session.segment(), ordered[1]);
    EXPECT_TRUE(session.isEditingText());
    EXPECT_FALSE(session.isEditingTranslation());
    EXPECT_EQ(session.localText(), "second");
    EXPECT_EQ(storedOrder(job->id()), (QStringList{"first, typed", "second", "third"})) << "saved at once";
}

TEST_F(SegmentEditSessionTest, EveryWayOfLeavingAFieldKeepsTheText)
{
    struct Case {
        const char* how;
        // Each way of leaving receives all three objects and uses just those it needs, so one loop
        // can drive the session, a row click and the view model alike.
        std::function<void(SegmentEditSession&, TranscribeJobVM&, TranscribeSegment*)> leave;
    };
    const std::vector<Case> cases{
        {"return or focus loss", [](auto& s, auto&, auto*) { s.finishText(); }},
        {"a click on the row", [](auto& s, auto&, auto* segment) { s.endRowEditing(segment); }},
        {"editing cleared elsewhere", [](auto&, auto& v, auto*) { v.setEditingSegment(nullptr); }},
    };
    for (const Case& c : cases) {
        session.startTextEdit(ordered[2]);
        // The text differs from case to case, so a value left over from the previous case cannot
        // satisfy the check.
        session.setLocalText(QString("third via ") + c.how);
        c.leave(session, *vm, ordered[2]);
        EXPECT_EQ(ordered[2]->text(), QString("third via ") + c.how);
        EXPECT_FALSE(session.isEditingText()) << c.how;
        EXPECT_EQ(vm->editingSegment(), nullptr) << c.how;
    }
}

TEST_F(SegmentEditSessionTest, EmptyCommitsStoreEmptyTextsAndLeaveOriginalTextAndWords)
{
    session.startTextEdit(ordered[1]);
    session.setLocalText("");
    session.finishText();
    session.startTranslationEdit(ordered[1]);
    // Nothing was typed and the row had no translation. Finishing the field still stores an empty
    // string, which turns an absent translation into a present but empty one.
    session.finishTranslation();
    EXPECT_EQ(ordered[1]->text(), "");
    EXPECT_EQ(ordered[1]->translatedText(), std::optional<QString>(QString())) << "empty, not absent";
    // Typing changes the text alone. A merge, by contrast, rewrites the original text too.
    EXPECT_EQ(ordered[1]->originalText(), "second");
    EXPECT_EQ(ordered[1]->words().size(), 2);
    EXPECT_EQ(storedOrder(job->id()), (QStringList{"first", "", "third"}));
}

TEST_F(SegmentEditSessionTest, AClickOnAnotherRowLeavesTheEditedRowOpen)
{
    session.startTextEdit(ordered[0]);
    session.setLocalText("still typing");
    // Names a row other than the edited one, so the call must neither close the field nor commit
    // "still typing".
    session.endRowEditing(ordered[2]);
    EXPECT_TRUE(session.isEditingText());
    EXPECT_EQ(ordered[0]->text(), "first");
}

TEST_F(SegmentEditSessionTest, SpeakerChoicesListByIndexAndUnassignedRemovesTheSpeaker)
{
    // Zoe is appended first but has the higher index, so the expected Bob before Zoe shows sorting
    // by index and not by insertion.
    auto* zoe = new SegmentSpeaker("Zoe", 2, "#00FF00");
    auto* bob = new SegmentSpeaker("Bob", 1, std::nullopt);
    job->appendSpeaker(zoe);
    job->appendSpeaker(bob);
    QStringList names;
    for (const QVariant& choice : session.speakerChoices(ordered[0]))
        names.append(choice.toMap().value("name").toString());
    EXPECT_EQ(names, (QStringList{"Speaker", "Anna", "Bob", "Zoe"}));
    EXPECT_EQ(session.speakerSelection(ordered[1]), "unassigned");
    EXPECT_EQ(session.speakerSelection(ordered[0]), speaker(job, "Anna")->id());

    struct Case {
        QString value;
        SegmentSpeaker* expected;
    };
    // The cases build on one another, as the speaker is not reset between them: the unknown id
    // must leave Zoe from the first case in place, and "unassigned" comes last because it clears
    // her.
    for (const Case& c : {Case{zoe->id(), zoe}, Case{"no such id", zoe}, Case{zoe->id().toUpper(), zoe},
                          Case{"unassigned", nullptr}}) {
        session.startSpeakerEdit(ordered[0]);
        session.chooseSpeaker(ordered[0], c.value);
        EXPECT_EQ(ordered[0]->speaker(), c.expected) << c.value.toStdString();
        EXPECT_FALSE(session.isEditingSpeaker());
        EXPECT_EQ(vm->editingSegment(), nullptr);
    }
    EXPECT_FALSE(onboarding.context->hasChanges()) << "each choice is saved";
}

TEST_F(SegmentEditSessionTest, TimestampStepsAreWrittenAtOnceWithinTheNeighbours)
{
    session.startTimestampEdit(ordered[1]);
    // The limits come from the neighbours: the first row ends at 1 and the third starts at 4.
    EXPECT_EQ(session.minStart(), 1.0f);
    EXPECT_EQ(session.maxEnd(), 4.0f);
    session.setLocalStartTime(1.5f);
    EXPECT_EQ(ordered[1]->start(), 1.5f);
    EXPECT_FALSE(onboarding.context->hasChanges());
    // The row ran from 2 to 3. Moving its start to 1.5 widens the span, but the stored duration
    // remains 1.
    EXPECT_FLOAT_EQ(ordered[1]->duration(), 1.0f) << "the duration stays";

    session.startTimestampEdit(ordered[0]);
    // Without a row before it the lower limit is 0, and without a row after it the upper limit is
    // the largest float.
    EXPECT_EQ(session.minStart(), 0.0f);
    session.startTimestampEdit(ordered[2]);
    EXPECT_EQ(session.maxEnd(), std::numeric_limits<float>::max());

    // The first row now ends at 4.5, beyond the second, which was made to end at 3. Used as it is,
    // that end would put the lowest start behind the segment's own end.
    ordered[0]->setEnd(4.5f);
    session.startTimestampEdit(ordered[1]);
    EXPECT_LE(session.minStart(), ordered[1]->end()) << "an overlapping neighbour never bounds past the segment";
}
