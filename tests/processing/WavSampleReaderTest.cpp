/*
 * Checks how WAV bytes become float samples, using files put together in memory chunk by chunk.
 * Covered are the place and scaling of the samples, damaged or unsuitable files, and the size of
 * the reads. Most tests go through samplesOfBytes(); the last one opens its own device to watch
 * the reads.
 */
#include "WavBytes.h"

#include "processing/WavSampleReader.h"

#include <QBuffer>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace WavBytes;

// A file in memory that remembers the largest read asked of it.
class ReadRecorder : public QBuffer {
public:
    using QBuffer::QBuffer;
    qint64 largestRead = 0;

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        // Notes the size asked for, not the size delivered, so a request beyond the end of the
        // file counts in full.
        largestRead = std::max(largestRead, maxSize);
        return QBuffer::readData(data, maxSize);
    }
};

Result<std::vector<float>> samplesOfBytes(QByteArray bytes)
{
    QBuffer file(&bytes);
    file.open(QIODevice::ReadOnly);
    return WavSampleReader::read(file, "test.wav");
}

} // namespace

TEST(WavSampleReader, AHeaderOnlyFileHasNoSamples)
{
    const QByteArray empty = riff(pcmFormat() + chunk("data", {}));
    // 12 bytes of RIFF header, 24 of format chunk and 8 of data chunk header.
    ASSERT_EQ(empty.size(), 44);
    const Result<std::vector<float>> samples = samplesOfBytes(empty);
    ASSERT_TRUE(samples) << samples.error().description.toStdString();
    EXPECT_TRUE(samples.value().empty());
}

TEST(WavSampleReader, SamplesStartAtTheDataChunkWhateverComesBefore)
{
    const std::vector<int16_t> values{16384, -32768, 32767, 0, -1};
    const QByteArray list = chunk("LIST", QByteArray("INFOISFT\x05\x00\x00\x00tool\x00", 17));
    const Result<std::vector<float>> samples =
        samplesOfBytes(riff(pcmFormat() + list + chunk("data", samplesOf(values))));
    ASSERT_TRUE(samples) << samples.error().description.toStdString();
    // Samples are divided by 32767, so the largest gives exactly 1. The lowest, -32768, would fall
    // just below -1 and is limited to it.
    const std::vector<float> expected{16384 / 32767.0f, -1.0f, 1.0f, 0.0f, -1 / 32767.0f};
    EXPECT_EQ(samples.value(), expected);
}

TEST(WavSampleReader, ACutOffOrOddDataChunkGivesTheWholeSamplesPresent)
{
    QByteArray cut = riff(pcmFormat() + chunk("data", samplesOf({1000, 2000}), 400));
    // The data chunk is given a size of 400 but only 4 bytes follow, which make two samples.
    EXPECT_EQ(samplesOfBytes(cut).value().size(), 2u);
    EXPECT_EQ(samplesOfBytes(cut + "\x07").value().size(), 2u) << "a trailing single byte is no sample";
}

TEST(WavSampleReader, RefusesWhatIsNot16BitMonoPcm)
{
    // The first is plain text; the other two are built as proper chunks and must be refused for
    // their format alone.
    const QByteArray cases[] = {
        QByteArray("not a wav file at all, just text long enough to look like one"),
        riff(pcmFormat(1, 2) + chunk("data", samplesOf({1, 2}))),
        riff(format(3, 1, 16000, 32) + chunk("data", QByteArray(8, '\0'))),
    };
    for (const QByteArray& bytes : cases)
        EXPECT_FALSE(samplesOfBytes(bytes)) << bytes.left(12).toHex().toStdString();
}

TEST(WavSampleReader, ReadsLongAudioBlockByBlock)
{
    std::vector<int16_t> values(400000, 1234);
    QByteArray bytes = riff(pcmFormat() + chunk("data", samplesOf(values)));
    ReadRecorder file(&bytes);
    // Unbuffered, so that the sizes recorded are those the reader asked for and not those of a
    // buffer in between.
    file.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    const Result<std::vector<float>> samples = WavSampleReader::read(file, "long.wav");
    ASSERT_TRUE(samples);
    EXPECT_EQ(samples.value().size(), values.size());
    // The samples take up 800,000 bytes; reading them in one go would show in largestRead.
    EXPECT_LE(file.largestRead, WavSampleReader::blockBytes);
}
