/*
 * Gives the transcript tests a real store, the job registry on top of it, and helpers to fill and
 * inspect both. makeJob() turns rows into a saved job, jobVM() gets its view model from the
 * registry, and storedOrder() opens the store file a second time to see what was really written.
 * Changes made through a view model may be queued, so a test calls settle() before it reads what
 * follows from them.
 */
#include "TranscriptTableFixture.h"

#include "engines/runners/AppleModelVM.h"
#include "model/SecretFileStore.h"
#include "model/SegmentSpeaker.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"
#include "model/TranscribeWord.h"
#include "pipeline/TranscribeJobListVM.h"
#include "pipeline/TranscribeJobVM.h"
#include "processing/LanguageDetectVM.h"

#include <QCoreApplication>
#include <QDBusConnection>

// The registry keeps to the order of the members: it is built last because it is given the two
// objects created before it. The connection named "none" is never registered, so no bus is
// involved.
TranscriptTableFixture::TranscriptTableFixture()
    : apple(std::make_unique<AppleModelVM>(*onboarding.context)),
      languageDetect(std::make_unique<LanguageDetectVM>()),
      jobList(std::make_unique<TranscribeJobListVM>(*onboarding.settings, *onboarding.context, *onboarding.sottovox,
                                                    *onboarding.marlowave, onboarding.whisperCpp.get(), *apple,
                                                    *languageDetect, QDBusConnection(QStringLiteral("none"))))
{
}

TranscriptTableFixture::~TranscriptTableFixture()
{
    // The registry goes first, while the store it works on still exists. settle() then carries out
    // the deletions this left queued, before the remaining members are destroyed.
    jobList.reset();
    settle();
}

TranscribeJob* TranscriptTableFixture::makeJob(const std::vector<SegmentRow>& rows, JobStatus status)
{
    auto* job = new TranscribeJob(JobType::audio, "Interview", "", "/media/Interview.mp3");
    job->setJobStatus(status);
    job->setShowSpeakers(true);
    onboarding.context->insert(job);
    qint64 position = 0;
    for (const SegmentRow& row : rows) {
        auto* segment = new TranscribeSegment(row.text, job, row.start, row.end, row.end - row.start, position++);
        segment->setTranslatedText(row.translation);
        segment->setFavorite(row.favorite);
        // A word attaches itself to the segment it is constructed with, so the pointer is not
        // kept. The words are " w0", " w1" and so on, and each spans the whole row's time.
        for (int i = 0; i < row.words; ++i)
            new TranscribeWord(segment, row.start, row.end, QString(" w%1").arg(i), 0.9f, i);
        if (!row.speaker)
            continue;
        // A name seen before reuses its speaker; a new one takes the current number of speakers as
        // its index, so the first is 0.
        SegmentSpeaker* named = speaker(job, *row.speaker);
        if (!named) {
            named = new SegmentSpeaker(*row.speaker, job->speakers().size(), "#1E90FF");
            job->appendSpeaker(named);
        }
        segment->setSpeaker(named);
    }
    // save() returns an error that converts to false when there is none.
    EXPECT_FALSE(onboarding.context->save());
    return job;
}

TranscribeJobVM& TranscriptTableFixture::jobVM(TranscribeJob* job)
{
    return *jobList->getTranscribeJobVM(job);
}

// Returns null when the job has no speaker of that name; makeJob() relies on this to decide when
// to create one.
SegmentSpeaker* TranscriptTableFixture::speaker(TranscribeJob* job, const QString& name)
{
    for (SegmentSpeaker* speaker : job->speakers())
        if (speaker->name() == name)
            return speaker;
    return nullptr;
}

QStringList TranscriptTableFixture::storedOrder(const QString& jobId)
{
    Result<std::unique_ptr<ModelContext>> reader = ModelContext::open(
        onboarding.context->storePath(),
        std::make_shared<SecretFileStore>(onboarding.home.dataHome() + "/secrets.json"));
    EXPECT_TRUE(reader.ok());
    if (!reader)
        return {};
    // The jobs fetched here belong to the second context and end with it, so only copies of their
    // texts are returned. An unknown id gives an empty list, just like a job without segments.
    for (TranscribeJob* job : reader.value()->fetchJobs().value())
        if (job->id() == jobId)
            return texts(job->orderedSegments());
    return {};
}

void TranscriptTableFixture::settle()
{
    // processEvents() alone leaves deferred deletions pending, so they are sent explicitly.
    // Objects marked for deletion while the events below run have to wait for the next call.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

QStringList TranscriptTableFixture::texts(const QList<TranscribeSegment*>& segments)
{
    QStringList result;
    for (const TranscribeSegment* segment : segments)
        result.append(segment->text());
    return result;
}
