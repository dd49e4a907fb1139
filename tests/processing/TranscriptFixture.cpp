#include "TranscriptFixture.h"

#include "model/SegmentSpeaker.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"

#include <QHash>

void TranscriptFixture::SetUp()
{
    context = openStore();
    ASSERT_TRUE(context);
}

TranscribeJob* TranscriptFixture::makeJob(const QString& title, const std::vector<SegmentSpec>& segments)
{
    auto* job = new TranscribeJob(JobType::audio, title, "", "/media/" + title + ".mp3");
    context->insert(job);
    QHash<QString, SegmentSpeaker*> speakers;
    qint64 position = 0;
    for (const SegmentSpec& spec : segments) {
        auto* segment = new TranscribeSegment(spec.text, job, spec.start, spec.end, spec.end - spec.start, position++);
        segment->setTranslatedText(spec.translation);
        segment->setFavorite(spec.favorite);
        if (spec.speaker) {
            SegmentSpeaker*& speaker = speakers[*spec.speaker];
            if (!speaker) {
                speaker = new SegmentSpeaker(*spec.speaker, speakers.size() - 1, "#FF0000");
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
