/*
 * Gives each test a freshly opened store and turns short rows of test data into a job with
 * segments and speakers.
 */
#include "TranscriptFixture.h"

#include "model/SegmentSpeaker.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"

#include <QHash>

void TranscriptFixture::SetUp()
{
    // A fatal failure in SetUp keeps gtest from running the test body, so tests can use the
    // context unchecked.
    context = openStore();
    ASSERT_TRUE(context);
}

TranscribeJob* TranscriptFixture::makeJob(const QString& title, const std::vector<TestSegment>& segments)
{
    auto* job = new TranscribeJob(JobType::audio, title, "", "/media/" + title + ".mp3");
    context->insert(job);
    QHash<QString, SegmentSpeaker*> speakers;
    qint64 position = 0;
    for (const TestSegment& row : segments) {
        // The segment is tied to its job through the constructor; positions count up from 0 in row
        // order.
        auto* segment = new TranscribeSegment(row.text, job, row.start, row.end, row.end - row.start, position++);
        segment->setTranslatedText(row.translation);
        segment->setFavorite(row.favorite);
        if (row.speaker) {
            // Looking up a new name inserts a null entry, so the size already includes it and size
            // - 1 numbers speakers from 0. The reference is used only before the next insertion.
            SegmentSpeaker*& speaker = speakers[*row.speaker];
            if (!speaker) {
                speaker = new SegmentSpeaker(*row.speaker, speakers.size() - 1, "#FF0000");
                job->appendSpeaker(speaker);
            }
            segment->setSpeaker(speaker);
        }
    }
    return job;
}

TranscribeJob* TranscriptFixture::interviewJob()
{
    return makeJob("Interview", {{"Hello there.", 0.0f, 4.5f, "Anna", "Hallo."}, {"See you.", 65.25f, 70.0f}});
}

QString TranscriptFixture::tempPath(const QString& name) const
{
    return home.path() + '/' + name;
}
