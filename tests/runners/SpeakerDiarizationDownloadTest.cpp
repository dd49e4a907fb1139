// The runner's own path to its models: fetched from a fake hub on 127.0.0.1 when missing, converted,
// and run over a recording of two flite voices.
#include "EventWait.h"
#include "FakeHub.h"
#include "FakeScheduler.h"
#include "StoreFixture.h"

#include "engines/runners/SpeakerDiarizationVM.h"
#include "marlowave/WavFileReader.h"
#include "model/ModelContext.h"
#include "model/SegmentSpeaker.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

bool run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Random networks in the published checkpoint layouts (the reference script's PLDA files, and a
// segmentation that finds one speaker wherever there is sound), and two voices taking turns.
class GeneratedDiariser {
public:
    static GeneratedDiariser& shared()
    {
        static GeneratedDiariser instance;
        return instance;
    }

    QString problem;
    QTemporaryDir folder;
    QString wav() const { return folder.filePath(QStringLiteral("two-voices.wav")); }
    QByteArray checkpoint(const QString& name) const
    {
        QFile file(folder.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    GeneratedDiariser()
    {
        if (!run(QStringLiteral("/usr/bin/python3"), {QStringLiteral(DIARISATION_REFERENCE_SCRIPT), folder.path()})
            || !run(QStringLiteral("/usr/bin/python3"), {QStringLiteral(RANDOM_DIARISER_SCRIPT), folder.path()})) {
            problem = QStringLiteral("the checkpoint scripts failed");
            return;
        }
        const QStringList turns{QStringLiteral("awb"), QStringLiteral("The harbour was quiet when the boats came back."),
                                QStringLiteral("slt"), QStringLiteral("She counted the crates twice before noon.")};
        QStringList join;
        for (int i = 0; i < turns.size(); i += 2) {
            const QString raw = folder.filePath(QStringLiteral("raw%1.wav").arg(i));
            const QString padded = folder.filePath(QStringLiteral("turn%1.wav").arg(i));
            if (!run(QStringLiteral("flite"), {QStringLiteral("-voice"), turns[i], QStringLiteral("-t"), turns[i + 1],
                                               QStringLiteral("-o"), raw})
                || !run(QStringLiteral("sox"), {raw, QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"),
                                                QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"), padded,
                                                QStringLiteral("pad"), QStringLiteral("0.5"), QStringLiteral("0.5")})) {
                problem = QStringLiteral("flite or sox failed");
                return;
            }
            join << padded;
        }
        if (!run(QStringLiteral("sox"), join << wav()))
            problem = QStringLiteral("sox could not join the turns");
    }
};

class SpeakerDiarizationDownloadTest : public StoreFixture {
protected:
    void SetUp() override
    {
        ASSERT_EQ(GeneratedDiariser::shared().problem, QString());
        hub.reset();
        const std::vector<std::pair<QString, std::string>> published{
            {"segmentation.bin", "pyannote/segmentation-3.0/pytorch_model.bin"},
            {"embedding.bin", "pyannote/wespeaker-voxceleb-resnet34-LM/pytorch_model.bin"},
            {"xvec_transform.npz", "pyannote/speaker-diarization-community-1/plda/xvec_transform.npz"},
            {"plda.npz", "pyannote/speaker-diarization-community-1/plda/plda.npz"}};
        for (const auto& [local, repoPath] : published)
            hub.addFile(repoPath, GeneratedDiariser::shared().checkpoint(local).toStdString());
        context = openStore();
        ASSERT_TRUE(context);
        job = new TranscribeJob(JobType::audio, QStringLiteral("Talk"), QString(), QStringLiteral("/media/talk.wav"));
        context->insert(job);
    }

    bool diarize(SpeakerDiarizationVM& vm, std::vector<float> samples)
    {
        vm.diarize(std::move(samples));
        return processEventsUntil([&] {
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
    const float seconds = float(samples->size()) / 16000.0f;
    auto* first = new TranscribeSegment(QStringLiteral("The harbour"), job, 0.6f, 2.5f, 1.9f, 0);
    auto* last = new TranscribeSegment(QStringLiteral("She counted"), job, seconds - 2.5f, seconds - 0.6f, 1.9f, 1);
    SpeakerDiarizationVM vm(*context, job, nullptr, SpeakerDiarizationVM::Services{&scheduler, [] { return 0.04; }, {}});

    ASSERT_TRUE(diarize(vm, samples.value()));
    ASSERT_FALSE(vm.hasError()) << vm.errorText().toStdString();
    EXPECT_EQ(vm.diarizatingProgress(), 1.0);
    const auto fetched = hub.requestedPaths().size();
    EXPECT_EQ(fetched, 4u);
    ASSERT_FALSE(job->speakers().isEmpty());
    EXPECT_NE(first->speaker(), nullptr);
    EXPECT_NE(last->speaker(), nullptr);

    // The models are kept: a second run downloads nothing and numbers its speakers afresh.
    ASSERT_TRUE(diarize(vm, std::move(samples.value())));
    ASSERT_FALSE(vm.hasError()) << vm.errorText().toStdString();
    EXPECT_EQ(hub.requestedPaths().size(), fetched);
    EXPECT_EQ(job->speakers().size(), 1);
}

}
