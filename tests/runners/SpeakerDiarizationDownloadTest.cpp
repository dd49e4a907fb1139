// The runner's own path to its models: fetched from a fake hub on 127.0.0.1 when missing, converted,
// and run over a recording of two flite voices.
#include "EventWait.h"
#include "FakeHub.h"
#include "FakeScheduler.h"
#include "GeneratedDiariser.h"
#include "StoreFixture.h"

#include "engines/runners/SpeakerDiarizationVM.h"
#include "marlowave/WavFileReader.h"
#include "model/ModelContext.h"
#include "model/SegmentSpeaker.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"

namespace {

class SpeakerDiarizationDownloadTest : public StoreFixture {
protected:
    void SetUp() override
    {
        ASSERT_EQ(GeneratedDiariser::shared().problem(), QString());
        // The hub is shared by the whole process, so it is reset before this test's files are
        // added and its requests counted.
        hub.reset();
        for (const auto& [repoPath, bytes] : GeneratedDiariser::shared().hubFiles())
            hub.addFile(repoPath, bytes);
        context = openStore();
        ASSERT_TRUE(context);
        job = new TranscribeJob(JobType::audio, QStringLiteral("Talk"), QString(), QStringLiteral("/media/talk.wav"));
        context->insert(job);
    }

    // Returns whether the runner became idle in time; success has to be checked with hasError.
    bool diarize(SpeakerDiarizationVM& vm, std::vector<float> samples)
    {
        vm.diarize(std::move(samples));
        return processEventsUntil([&] {
            // The runner's timers use the fake clock, so each poll moves it on by 50 ms; otherwise
            // a run waiting on a tick would never end.
            scheduler.advance(std::chrono::milliseconds(50));
            return !vm.isProcessing();
        }, 600000);
    }

    FakeHub& hub = FakeHub::shared();
    FakeScheduler scheduler;
    std::unique_ptr<ModelContext> context;
    TranscribeJob* job = nullptr;
};

TEST_F(SpeakerDiarizationDownloadTest, MissingModelsAreFetchedOnceAndTheRecordingIsLabelled)
{
    auto samples = marlowave::WavFileReader::read16kMono(GeneratedDiariser::shared().wav().toStdString());
    ASSERT_TRUE(samples) << samples.error().message;
    // Samples are 16 kHz mono, so the count divided by 16000 gives seconds. The last segment is
    // placed from the end: in a 10 s recording it would run from 7.5 to 9.4, which is 1.9 s.
    const float seconds = float(samples->size()) / 16000.0f;
    auto* first = new TranscribeSegment(QStringLiteral("The harbour"), job, 0.6f, 2.5f, 1.9f, 0);
    auto* last = new TranscribeSegment(QStringLiteral("She counted"), job, seconds - 2.5f, seconds - 0.6f, 1.9f, 1);
    // The empty last service means no test loader is given, so the runner uses its own way of
    // getting the models.
    SpeakerDiarizationVM vm(*context, job, nullptr, SpeakerDiarizationVM::Services{&scheduler, [] { return 0.04; }, {}});

    // Passed as a copy, because the second run needs the same samples and may then move them out.
    ASSERT_TRUE(diarize(vm, samples.value()));
    ASSERT_FALSE(vm.hasError()) << vm.errorText().toStdString();
    EXPECT_EQ(vm.diarizatingProgress(), 1.0);
    // Remembered so that the second run can be shown to add no request.
    const auto fetched = hub.requestedFiles().size();
    EXPECT_EQ(fetched, 2u) << "the segmentation and embedding checkpoints; the PLDA files serve only the offline diariser";
    ASSERT_FALSE(job->speakers().isEmpty());
    EXPECT_NE(first->speaker(), nullptr);
    EXPECT_NE(last->speaker(), nullptr);

    // The models are kept: a second run downloads nothing and numbers its speakers afresh.
    ASSERT_TRUE(diarize(vm, std::move(samples.value())));
    ASSERT_FALSE(vm.hasError()) << vm.errorText().toStdString();
    EXPECT_EQ(hub.requestedFiles().size(), fetched);
    EXPECT_EQ(job->speakers().size(), 1);
}

}
