#include "HangCeiling.h"
#include "PrivateBus.h"
#include "SidePanelFixture.h"

#include "model/ModeContextService.h"
#include "model/SecretFileStore.h"
#include "model/TranscribeSegment.h"
#include "model/TranscribeWord.h"
#include "pipeline/TranscribeJobListVM.h"
#include "pipeline/TranscribeJobQueueVM.h"
#include "platform/IdleSleepInhibitor.h"

#include <QProcess>

#include <csignal>

using ReflowCrash = SidePanelFixture;

// The app is killed while a reflow runs and a note typed meanwhile has been saved; on the next start the
// job is not taken for a stuck transcription, so it is neither queued nor transcribed again, and its
// edited transcript is still there.
TEST_F(ReflowCrash, AJobKilledMidReflowIsNotQueuedAgainAndKeepsItsEdits)
{
    job->setJobStatus(JobStatus::completed);
    segments().first()->setText("Good morning, everyone!");
    for (TranscribeSegment* segment : segments())
        new TranscribeWord(segment, segment->start(), segment->end(), " word", 0.9f, 0);
    ModeContextService::saveContext(*onboarding.context);
    const QString storePath = onboarding.context->storePath();
    const QString secretsPath = onboarding.home.path() + "/child-secrets.json";

    QProcess child;
    child.start(QStringLiteral(REFLOW_CRASH_CHILD), {storePath, secretsPath, job->id()});
    ASSERT_TRUE(child.waitForStarted());
    ASSERT_TRUE(child.waitForReadyRead(hangCeilingMs)) << child.readAllStandardError().toStdString();
    ASSERT_EQ(child.readAllStandardOutput(), "reflowing\n");
    ::kill(pid_t(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished());
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

    Result<std::unique_ptr<ModelContext>> restarted =
        ModelContext::open(storePath, std::make_shared<SecretFileStore>(secretsPath));
    ASSERT_TRUE(restarted);
    TranscribeJobListVM jobs(*onboarding.settings, *restarted.value(), *onboarding.sottovox, *onboarding.marlowave,
                             onboarding.whisperCpp.get(), *registry.apple, *registry.languageDetect,
                             QDBusConnection(QStringLiteral("none")));
    IdleSleepInhibitor inhibitor(PrivateBus::disconnected(), PrivateBus::disconnected());
    TranscribeJobQueueVM queue(jobs, *onboarding.settings, onboarding.clock, inhibitor);
    queue.processQueue();

    ASSERT_EQ(jobs.jobs().size(), 1);
    TranscribeJob& again = *jobs.jobs().first();
    EXPECT_EQ(again.jobStatus(), JobStatus::completed);
    EXPECT_EQ(again.notes(), "typed during the reflow");
    QStringList texts;
    for (const TranscribeSegment* segment : again.orderedSegments())
        texts.append(segment->text());
    EXPECT_EQ(texts, (QStringList{"Good morning, everyone!", "Thanks for coming today.", "Let us begin.", "Any questions?"}));
}
