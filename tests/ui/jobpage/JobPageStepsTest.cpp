// Steps on the job page that other work on the job leaves whole, driven as a person does and compared
// field by field in the store after each undo and redo: a chat request, a reflow with an edit or an
// undo made while it runs, the times editor with another step made while it is open, a speaker's
// display switch and a speaker's rename.
#include "FakeHttpServer.h"
#include "HangCeiling.h"
#include "PageHistoryFixture.h"

#include "ai/AIChatVM.h"
#include "model/AIServiceInstance.h"
#include "model/SegmentSpeaker.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"
#include "model/TranscribeWord.h"
#include "pipeline/TranscribeJobListVM.h"
#include "pipeline/TranscribeJobVM.h"
#include "processing/SubtitleReflowVM.h"
#include "processing/TranslationVM.h"
#include "ui/jobpage/undo/TranscriptHistory.h"

#include <QTest>
#include <QThreadPool>

#include <functional>
#include <future>

namespace {

using Stored = std::vector<std::string>;

class PageStepsTest : public PageHistoryFixture {
protected:
    // Speakers "A" and "B" take turns; each word of a text is timed within its segment.
    void SetUp() override
    {
        TranscribeJob* made = makeJob({{"Alpha and beta.", 1, 3}, {"Bravo two.", 3, 5}, {"Charlie.", 6, 8}});
        made->setJobStatus(JobStatus::completed);
        made->setShowSpeakers(true);
        SegmentSpeaker* speakers[] = {new SegmentSpeaker("A", 0, "#1E90FF"), new SegmentSpeaker("B", 1, "#FF8800")};
        for (SegmentSpeaker* speaker : speakers)
            made->appendSpeaker(speaker);
        for (TranscribeSegment* segment : made->orderedSegments()) {
            segment->setSpeaker(speakers[segment->position() % 2]);
            const QStringList words = segment->text().split(' ');
            for (qsizetype i = 0; i < words.size(); ++i)
                new TranscribeWord(segment, segment->start() + 0.3f * float(i), segment->start() + 0.3f * float(i + 1),
                                   " " + words[i], 0.9f, i);
        }
        ASSERT_FALSE(onboarding.context->save());
        jobVM(made)->setSelectedModel(onboarding.row("tiny", ModelType::whisper, false, true));
        show(made);
    }

public:
    using PageHistoryFixture::redo;
    using PageHistoryFixture::undo;
    // Types over the text of a row and presses Return.
    void editText(int index, const QString& text)
    {
        qml.click(itemIn(row(index), "text-label"));
        QTest::keyClick(qml.window(), Qt::Key_A, Qt::ControlModifier);
        type(text);
        key(Qt::Key_Return, Qt::NoModifier);
    }
    void chooseFromMenu(int index, const QString& entry)
    {
        QQuickItem* background = itemIn(row(index), "row-background");
        QTest::mouseClick(qml.window(), Qt::RightButton, Qt::NoModifier,
                          background->mapToScene(QPointF(background->width() / 2, background->height() / 2)).toPoint());
        qml.render();
        qml.click(item(entry));
    }
    // Types a new name for the first speaker in the side panel and presses Return.
    void renameFirstSpeaker(const QString& name)
    {
        qml.click(item("side-panel-tab-Speakers"));
        qml.render();
        qml.click(itemIn(item("speaker-row-0"), "speaker-name"));
        QTest::keyClick(qml.window(), Qt::Key_A, Qt::ControlModifier);
        type(name);
        key(Qt::Key_Return, Qt::NoModifier);
    }
    // A click on the row's margin, outside its controls, ends its editing.
    void clickRowMargin(int index)
    {
        QQuickItem* background = itemIn(row(index), "row-background");
        const QPointF corner = background->mapToScene(QPointF(background->width() - 3, background->height() - 3));
        QTest::mouseClick(qml.window(), Qt::LeftButton, Qt::NoModifier, corner.toPoint());
        qml.processEvents();
    }
    void deleteRow(int index)
    {
        chooseFromMenu(index, "menu-delete");
        qml.render();
        qml.click(item("confirm-delete"));
    }
    // Every word of the job as "text@start-end", sorted: what a reflow rebuilds its segments from.
    QStringList spokenWords() const
    {
        QStringList words;
        for (const TranscribeSegment* segment : job->segments())
            for (const TranscribeWord* word : segment->words())
                words.append(QString("%1@%2-%3").arg(word->word()).arg(word->start()).arg(word->end()));
        words.sort();
        return words;
    }
    TranslationVM& translation() { return *window.jobList->getTranslationVM(job); }
};

// A chat request only reads the transcript, so the steps before it stay undoable.
TEST_F(PageStepsTest, AChatRequestLeavesTheHistoryAsItWas)
{
    // An OpenAI-compatible chat completion, the format LM Studio answers in.
    FakeHttpServer server([](const FakeHttpServer::Request&) {
        return FakeHttpServer::Response{200, R"({"choices":[{"message":{"role":"assistant","content":"Short."}}]})"};
    });
    auto* service = new AIServiceInstance("L", AIProviderType::lmstudio, server.baseUrl(), "m1", "sk-1", true);
    onboarding.context->insert(service);
    onboarding.settings->setAiInstances({service});
    const Stored before = stored();
    editText(1, "Bravo three.");
    const Stored after = stored();
    ASSERT_NE(after, before);

    qml.click(item("chat-toggle"));
    qml.render();
    qml.click(item("promptField"));
    type("Summarize");
    qml.render();
    qml.click(item("sendButton"));
    const AIChatVM& chat = *window.jobList->getAIChatVM(job);
    ASSERT_TRUE(QTest::qWaitFor([&] { return chat.messages().size() == 2 && !chat.isLoading(); }, hangCeilingMs));
    ASSERT_EQ(chat.messages().last().text, "Short.");

    EXPECT_EQ(history->undoText(), "Undo Edit Text");
    undo();
    EXPECT_EQ(stored(), before);
    redo();
    EXPECT_EQ(stored(), after);
}

// Holds back the reflow's worker until released or gone, so a test acts while the lines are built.
class ReflowGate {
public:
    explicit ReflowGate(SubtitleReflowVM& reflow)
    {
        m_workers.setMaxThreadCount(1);
        m_workers.start([opened = m_opened.get_future().share()] { opened.wait(); });
        reflow.setWorkers(m_workers);
    }
    ~ReflowGate() { release(); }
    void release()
    {
        if (!std::exchange(m_released, true))
            m_opened.set_value();
    }

private:
    QThreadPool m_workers;
    std::promise<void> m_opened;
    bool m_released = false;
};

struct ReflowCase {
    const char* label;
    std::function<void(PageStepsTest&)> before;
    // While the lines are built.
    std::function<void(PageStepsTest&)> meanwhile;
};

void PrintTo(const ReflowCase& step, std::ostream* out)
{
    *out << step.label;
}

class ReflowWithAnotherChange : public PageStepsTest, public ::testing::WithParamInterface<ReflowCase> {};

// The change made meanwhile is kept as the state Undo Reflow brings back, and the reflow is of the words
// as they are when it is written.
TEST_P(ReflowWithAnotherChange, KeepsTheChangeAndIsAStepOfItsOwn)
{
    GetParam().before(*this);
    SubtitleReflowVM& reflow = *window.jobList->getSubtitleReflowVM(job);
    ReflowGate gate(reflow);
    qml.click(item("reflow-button"));
    qml.render();
    qml.click(item("reflow-confirm"));
    ASSERT_TRUE(reflow.isProcessing());
    const QObject* sheet = qml.findObject("reflow-sheet");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->property("visible").toBool(); }, hangCeilingMs));
    const Stored started = stored();
    GetParam().meanwhile(*this);
    const Stored meanwhile = stored();
    ASSERT_NE(meanwhile, started);
    const QStringList words = spokenWords();

    gate.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reflow.isProcessing(); }, hangCeilingMs));
    const Stored reflowed = stored();
    ASSERT_NE(reflowed, meanwhile);
    EXPECT_EQ(spokenWords(), words);
    EXPECT_EQ(history->undoText(), "Undo Reflow");
    undo();
    EXPECT_EQ(stored(), meanwhile);
    redo();
    EXPECT_EQ(stored(), reflowed);
}

const ReflowCase reflowCases[] = {
    {"edit", [](PageStepsTest&) {}, [](PageStepsTest& t) { t.editText(1, "Bravo three."); }},
    {"undo", [](PageStepsTest& t) { t.deleteRow(1); }, [](PageStepsTest& t) { t.undo(); }},
};

INSTANTIATE_TEST_SUITE_P(PageSteps, ReflowWithAnotherChange, ::testing::ValuesIn(reflowCases),
                         [](const auto& tested) { return std::string(tested.param.label); });

struct TimesCase {
    const char* label;
    // While the times editor is open, between two time changes.
    std::function<void(PageStepsTest&)> meanwhile;
    // The states Undo brings back in turn: 0 before the editor opened, 1 after the first change, 2 after
    // what happened meanwhile.
    std::vector<int> undoneTo;
};

void PrintTo(const TimesCase& step, std::ostream* out)
{
    *out << step.label;
}

class TimesWithAnotherChange : public PageStepsTest, public ::testing::WithParamInterface<TimesCase> {};

TEST_P(TimesWithAnotherChange, LeavesNoTimeChangeOutsideAStep)
{
    std::vector<Stored> states{stored()};
    qml.click(itemIn(row(2), "time-button"));
    qml.render();
    qml.click(itemIn(row(2), "start-up"));
    states.push_back(stored());
    GetParam().meanwhile(*this);
    states.push_back(stored());
    qml.render();
    qml.click(itemIn(row(2), "start-up"));
    states.push_back(stored());
    ASSERT_NE(states[3], states[2]);
    clickRowMargin(2);
    ASSERT_FALSE(jobVM(job)->editingSegment());

    const std::vector<int>& undoneTo = GetParam().undoneTo;
    for (int state : undoneTo) {
        undo();
        EXPECT_EQ(stored(), states[state]) << "undone to " << state;
    }
    EXPECT_FALSE(history->canUndo());
    for (auto state = undoneTo.rbegin() + 1; state != undoneTo.rend(); ++state) {
        redo();
        EXPECT_EQ(stored(), states[*state]) << "redone to " << *state;
    }
    redo();
    EXPECT_EQ(stored(), states[3]);
}

const TimesCase timesCases[] = {
    {"step", [](PageStepsTest& t) { t.chooseFromMenu(0, "menu-favorite"); }, {2, 1, 0}},
    // A rename is an open step of its own: the editor's step outlives it.
    {"rename", [](PageStepsTest& t) { t.renameFirstSpeaker("Zed"); }, {2, 1, 0}},
    {"run",
     [](PageStepsTest& t) {
         t.translation().setIsTranslating(true);
         t.translation().setIsTranslating(false);
     },
     {2}},
};

INSTANTIATE_TEST_SUITE_P(PageSteps, TimesWithAnotherChange, ::testing::ValuesIn(timesCases),
                         [](const auto& tested) { return std::string(tested.param.label); });

struct DisplayCase {
    const char* label;
    const char* control;
    bool inFirstRow;
    const char* undoText;
};

void PrintTo(const DisplayCase& step, std::ostream* out)
{
    *out << step.label;
}

class SpeakerDisplay : public PageStepsTest, public ::testing::WithParamInterface<DisplayCase> {};

// The switch is a step before the rename, so undoing the rename never turns it back unseen.
TEST_P(SpeakerDisplay, IsAStepOfItsOwnAfterAnotherOnTheSpeaker)
{
    qml.click(item("side-panel-tab-Speakers"));
    qml.render();
    const Stored original = stored();
    QQuickItem* firstRow = item("speaker-row-0");
    qml.click(itemIn(firstRow, "speaker-name"));
    QTest::keyClick(qml.window(), Qt::Key_A, Qt::ControlModifier);
    type("Z");
    const Stored renamed = stored();
    ASSERT_NE(renamed, original) << "each key of a rename is saved at once";
    qml.click(itemIn(GetParam().inFirstRow ? firstRow : qml.window()->contentItem(), GetParam().control));
    const Stored hidden = stored();
    ASSERT_NE(hidden, renamed);
    EXPECT_EQ(history->undoText(), GetParam().undoText);

    undo();
    EXPECT_EQ(stored(), renamed);
    undo();
    EXPECT_EQ(stored(), original);
    redo();
    EXPECT_EQ(stored(), renamed);
    redo();
    EXPECT_EQ(stored(), hidden);
}

const DisplayCase displayCases[] = {
    {"one", "speaker-selected", true, "Undo Hide Speaker"},
    {"all", "speaker-select-all", false, "Undo Hide All Speakers"},
};

INSTANTIATE_TEST_SUITE_P(PageSteps, SpeakerDisplay, ::testing::ValuesIn(displayCases),
                         [](const auto& tested) { return std::string(tested.param.label); });

// Each key is saved as it is typed, but a rename is one step however many keys it took: finished by
// Return or by leaving the field, or taken back from the Edit menu while still typed.
TEST_F(PageStepsTest, ARenameIsOneStepOfAllItsKeys)
{
    qml.click(item("side-panel-tab-Speakers"));
    qml.render();
    QQuickItem* name = itemIn(item("speaker-row-0"), "speaker-name");
    const auto rename = [&](const QString& typed) {
        qml.click(name);
        QTest::keyClick(qml.window(), Qt::Key_A, Qt::ControlModifier);
        type(typed);
    };
    const Stored original = stored();
    rename("Alice");
    ASSERT_EQ(job->speakers().first()->name(), "Alice");
    EXPECT_NE(stored(), original);
    key(Qt::Key_Return, Qt::NoModifier);
    const Stored alice = stored();
    EXPECT_EQ(history->stack().count(), 1);
    EXPECT_EQ(history->undoText(), "Undo Rename Speaker");
    rename("Bob");
    leaveTextFields();
    const Stored bob = stored();
    EXPECT_EQ(history->stack().count(), 2);

    rename("Carol");
    qml.click(item("edit-menu-button"));
    qml.render();
    qml.click(item("undo-item"));
    EXPECT_EQ(stored(), bob) << "the rename being typed is the step undone";
    undo();
    EXPECT_EQ(stored(), alice);
    undo();
    EXPECT_EQ(stored(), original);
    EXPECT_FALSE(history->canUndo());
    redo();
    EXPECT_EQ(stored(), alice);
}

} // namespace
