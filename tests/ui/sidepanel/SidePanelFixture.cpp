/*
 * Builds the sample job that the side panel tests share, registers it and stores it, then hands
 * out its view models through services(). The view models come from the registry on each call,
 * while saves made through the returned function are counted in the fixture.
 */
#include "SidePanelFixture.h"

#include "HangCeiling.h"

#include "model/TranscribeSegment.h"
#include "pipeline/TranscribeJobListVM.h"
#include "pipeline/TranscribeJobVM.h"
#include "model/ModeContextService.h"

#include <QCoreApplication>
#include <QElapsedTimer>

SidePanelFixture::SidePanelFixture()
{
    job = new TranscribeJob(JobType::audio, "Interview", "", "/media/interview.wav");
    onboarding.context->insert(job);
    const char* texts[] = {"Good morning everyone.", "Thanks for coming today.", "Let us begin.", "Any questions?"};
    // Segments are two seconds long and follow on without gaps: the last, i = 3, runs from 6 to 8
    // s.
    for (int i = 0; i < 4; ++i)
        new TranscribeSegment(QString::fromLatin1(texts[i]), job, float(i * 2), float(i * 2 + 2), 2.0f, i);
    job->setLanguage(QStringLiteral("en"));
    registry.jobList->prependJob(job);
    // Saved directly, not through countingSave, so saves is still 0 when a test begins.
    ModeContextService::saveContext(*onboarding.context);
}

SidePanelFixture::~SidePanelFixture() = default;

std::function<void()> SidePanelFixture::countingSave()
{
    // The function captures the fixture itself, so it must not be called after the fixture is
    // gone.
    return [this] {
        ++saves;
        ModeContextService::saveContext(*onboarding.context);
    };
}

SidePanelServices SidePanelFixture::services()
{
    TranscribeJobListVM& jobs = *registry.jobList;
    SidePanelServices services;
    services.job = job;
    services.jobVM = jobs.getTranscribeJobVM(job);
    services.translationVM = jobs.getTranslationVM(job);
    services.diarizationVM = jobs.getSpeakerDiarizationVM(job);
    services.reflowVM = jobs.getSubtitleReflowVM(job);
    services.popupText = &popup;
    services.languageDetect = &jobs.languageDetectVM();
    services.context = onboarding.context.get();
    services.save = countingSave();
    return services;
}

QList<TranscribeSegment*> SidePanelFixture::segments() const
{
    return job->orderedSegments();
}

bool SidePanelFixture::waitUntil(const std::function<bool()>& condition)
{
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before events run, so one that already holds returns at once. It is
    // called repeatedly and must not have side effects.
    while (!condition() && timer.elapsed() < hangCeilingMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return condition();
}
