/*
 * Checks the prompt that offers to record a detected call, without showing a window. The fake
 * probe keeps each question in pending until the test answers it, so the prompt can be looked at
 * before and after. The prompt and the flow share m_calls, while the detector has a probe of its
 * own, so its questions never count here.
 */
#include "FakeMeetingProbe.h"
#include "SheetsFixture.h"

#include "capture/MeetingDetector.h"
#include "capture/MeetingRecordingFlow.h"
#include "ui/recording/MeetingRecordingVM.h"

#include <QSignalSpy>

namespace {

class MeetingRecordingVMTest : public SheetsFixture {
protected:
    void SetUp() override
    {
        SheetsFixture::SetUp();
        m_detector = std::make_unique<MeetingDetector>([] { return std::optional<bool>(true); },
                                                       std::make_unique<FakeMeetingProbe>(), m_clock);
        // The first hook lists no applications, so the flow finds nothing to record, whatever the
        // probe answers.
        m_flow = std::make_unique<MeetingRecordingFlow>(*m_detector, m_calls, *m_application, *m_settings,
                                                        MeetingRecordingFlow::Hooks{[] { return QList<AppItem>(); },
                                                                                    {}, {}, {}, {}, {}});
        m_prompt = std::make_unique<MeetingRecordingVM>(m_calls, *m_flow);
    }

    FakeMeetingProbe m_calls;
    std::unique_ptr<MeetingDetector> m_detector;
    std::unique_ptr<MeetingRecordingFlow> m_flow;
    std::unique_ptr<MeetingRecordingVM> m_prompt;
};

} // namespace

TEST_F(MeetingRecordingVMTest, TheTitleNamesTheCallZoomFirstAndIsLookedUpOnEachAppearance)
{
    struct Case {
        MeetingProbe::Answer call;
        const char* title;
    };
    for (const Case& c : {Case{{true, true}, "Zoom Meeting Detected"}, Case{{false, true}, "Teams Meeting Detected"},
             Case{{false, false}, "Meeting Detected"}}) {
        m_prompt->detectMeetingApp();
        // From the second round on, this also shows that the last call's title is dropped before
        // the new answer comes.
        EXPECT_EQ(m_prompt->title(), "Meeting Detected");
        m_calls.answer(c.call);
        EXPECT_EQ(m_prompt->title(), c.title);
    }
}

TEST_F(MeetingRecordingVMTest, BothButtonsCloseAndOnlyRecordAsksTheFlow)
{
    QSignalSpy closes(m_prompt.get(), &MeetingRecordingVM::closeRequested);
    m_prompt->ignore();
    EXPECT_EQ(closes.size(), 1);
    EXPECT_TRUE(m_calls.pending.empty());
    EXPECT_FALSE(m_application->selectedApp());

    m_prompt->record();
    EXPECT_EQ(closes.size(), 2) << "the window waited for the recording to start";
    EXPECT_EQ(m_calls.pending.size(), 1u);
    // Zoom is in a call, but no listed application plays sound, so no recording may start.
    m_calls.answer({true, false});
    EXPECT_FALSE(m_state.isRecording()) << "recorded a call whose application does not play";
}
