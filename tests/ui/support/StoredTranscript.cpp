/*
 * Reads one job's transcript back through a newly opened store and flattens it to text, one line
 * for each speaker, segment and word. Two results can then be compared as plain lists, and a
 * difference shows which row and field changed. Rows refer to each other by id, so a word moved to
 * another segment changes its line.
 */
#include "StoredTranscript.h"

#include "model/ModelContext.h"
#include "model/SecretFileStore.h"
#include "model/SegmentSpeaker.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"
#include "model/TranscribeWord.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

QString number(float value)
{
    // Nine significant digits are enough to tell any two different floats apart, so equal text
    // means equal values: 0.1f becomes 0.100000001.
    return QString::number(double(value), 'g', 9);
}

QString speakerLine(const SegmentSpeaker& speaker)
{
    return QString("speaker %1 name=%2 color=%3 index=%4 display=%5")
        .arg(speaker.id(), speaker.name(), speaker.color().value_or("none"), QString::number(speaker.index()),
             speaker.display() ? QString::number(*speaker.display()) : QString("none"));
}

QString segmentLine(const TranscribeSegment& segment)
{
    return QString("segment %1 position=%2 text=%3 start=%4 end=%5 duration=%6 favorite=%7 original=%8 "
                   "translation=%9 speaker=%10")
        .arg(segment.id(), QString::number(segment.position()), segment.text(), number(segment.start()),
             number(segment.end()), number(segment.duration()), QString::number(segment.favorite()),
             segment.originalText(), segment.translatedText().value_or("none"))
        .arg(segment.speaker() ? segment.speaker()->id() : QString("none"));
}

QString wordLine(const TranscribeWord& word)
{
    return QString("word %1 segment=%2 word=%3 start=%4 end=%5 probability=%6 position=%7")
        .arg(word.id(), word.segment()->id(), word.word(), number(word.start()), number(word.end()),
             number(word.probability()), QString::number(word.position()));
}

} // namespace

std::vector<std::string> storedTranscript(const QString& storePath, const QString& secretsPath, const QString& jobId)
{
    Result<std::unique_ptr<ModelContext>> reader =
        ModelContext::open(storePath, std::make_shared<SecretFileStore>(secretsPath));
    EXPECT_TRUE(reader.ok());
    std::vector<std::string> lines;
    // The expectation above has already recorded the failure; returning here avoids reading the
    // value of a failed result.
    if (!reader)
        return lines;
    for (TranscribeJob* job : reader.value()->fetchJobs().value()) {
        // An id that matches no job gives an empty list, without a failure.
        if (job->id() != jobId)
            continue;
        for (const SegmentSpeaker* speaker : job->speakers())
            lines.push_back(speakerLine(*speaker).toStdString());
        for (const TranscribeSegment* segment : job->segments()) {
            lines.push_back(segmentLine(*segment).toStdString());
            for (const TranscribeWord* word : segment->words())
                lines.push_back(wordLine(*word).toStdString());
        }
    }
    // Sorting makes the result independent of the order in which the store returns rows. A changed
    // order of segments or words still shows, because their lines carry the position.
    std::sort(lines.begin(), lines.end());
    return lines;
}
