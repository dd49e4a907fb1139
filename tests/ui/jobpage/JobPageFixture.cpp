/*
 * Builds stored jobs for the page tests and reaches the objects the main window holds for them. A
 * test calls makeJob first, which saves the job and puts it in the window's list, then openPage,
 * whose result player and backend take.
 */
#include "JobPageFixture.h"

#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"
#include "pipeline/TranscribeJobListVM.h"
#include "ui/jobpage/JobPages.h"
#include "ui/jobpage/MediaPlayerController.h"
#include "ui/jobpage/TranscribeJobViewVM.h"

#include <QFile>

JobPageFixture::JobPageFixture() = default;
JobPageFixture::~JobPageFixture() = default;

TranscribeJob* JobPageFixture::makeJob(const std::vector<PageSegment>& segments, JobType type, bool withMedia)
{
    // Counts across all tests in the process, so no two jobs share a name or media path.
    static int made = 0;
    const QString name = QStringLiteral("job-%1").arg(++made);
    auto* job = new TranscribeJob(type, name, "", "");
    onboarding.context->insert(job);
    if (withMedia) {
        const QString path = onboarding.home.path() + "/" + name + ".wav";
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("RIFF");
        file.close();
        job->setUrl(QUrl::fromLocalFile(path));
    }
    qint64 position = 0;
    for (const PageSegment& row : segments) {
        // {"Bravo", 3, 5} as second row gets duration 2 and position 1.
        auto* segment = new TranscribeSegment(row.text, job, row.start, row.end, row.end - row.start, position++);
        segment->setTranslatedText(row.translation);
    }
    // save() returns a value that is false on success.
    EXPECT_FALSE(onboarding.context->save());
    window.jobList->prependJob(job);
    return job;
}

TranscribeJobViewVM* JobPageFixture::openPage(TranscribeJob* job)
{
    return qobject_cast<TranscribeJobViewVM*>(window.jobPages->pageFor(job));
}

MediaPlayerController* JobPageFixture::player(TranscribeJobViewVM* page) const
{
    return qobject_cast<MediaPlayerController*>(page->player());
}

FakeMediaBackend* JobPageFixture::backend(TranscribeJobViewVM* page) const
{
    // The cast is unchecked: the page must have a player, and its backend must be a
    // FakeMediaBackend.
    return static_cast<FakeMediaBackend*>(&player(page)->backend());
}

TranscribeJobVM* JobPageFixture::jobVM(TranscribeJob* job) const
{
    return window.jobList->getTranscribeJobVM(job);
}

void JobPageFixture::tick(int count)
{
    onboarding.clock.advance(MediaPlayerController::tickInterval * count);
}
