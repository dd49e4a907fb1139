/*
 * Compares what WavFile reads with FFmpeg's raw output or with bytes assembled in the test. The
 * fixture gives each test a temporary directory for its inputs. The last test goes the other way
 * and takes a WavWriter through open, write and finish on a full disk, where the first failure
 * ends the sequence.
 */
#include "MediaTools.h"
#include "SmallTmpfs.h"
#include "WavBytes.h"

#include "model/DiskFull.h"
#include "pipeline/WavFile.h"
#include "pipeline/WavWriter.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

using namespace WavBytes;

namespace {

class WavFileTest : public ::testing::Test {
protected:
    // Counts up so that several files written by one test get different paths. The QFile closes as
    // it goes out of scope, so the bytes are written out before the caller reads the path.
    QString write(const QByteArray& bytes)
    {
        const QString path = dir.filePath(QString("fixture%1.wav").arg(++count));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return path;
    }

    QTemporaryDir dir;
    int count = 0;
};

TEST_F(WavFileTest, ReadsExactlyTheSamplesOfFFmpegsDataChunk)
{
    const QString source = dir.filePath("tone.mp3");
    const QString wav = dir.filePath("tone.wav");
    const QString raw = dir.filePath("tone.raw");
    ASSERT_TRUE(MediaTools::makeTones(source, {440}, 1));
    // Both runs share these arguments, so the raw file holds exactly the bytes expected in the
    // WAV's data chunk.
    const QStringList to16kMono{"-ac", "1", "-ar", "16000"};
    ASSERT_TRUE(MediaTools::ffmpeg(QStringList{"-i", source} + to16kMono + QStringList{"-acodec", "pcm_s16le", wav}));
    ASSERT_TRUE(MediaTools::ffmpeg(QStringList{"-i", source} + to16kMono + QStringList{"-f", "s16le", raw}));

    QFile wavFile(wav);
    ASSERT_TRUE(wavFile.open(QIODevice::ReadOnly));
    // A plain header has "data" at offset 36, after 12 bytes of RIFF header and 24 of format
    // chunk. A larger offset proves that the reader must step over another chunk.
    ASSERT_GT(wavFile.readAll().indexOf("data"), 36) << "ffmpeg's header should carry a chunk before \"data\"";
    QFile rawFile(raw);
    ASSERT_TRUE(rawFile.open(QIODevice::ReadOnly));
    const QByteArray expected = rawFile.readAll();

    const auto read = WavFile::read(wav);
    ASSERT_TRUE(read.ok()) << read.error().description.toStdString();
    const WavFile& file = read.value();
    EXPECT_EQ(file.sampleRate(), 16000);
    EXPECT_EQ(file.channels(), 1);
    EXPECT_EQ(file.bitsPerSample(), 16);
    // Samples take two bytes each. The sizes must agree before the next line reads expected.size()
    // bytes out of the sample buffer.
    ASSERT_EQ(qsizetype(file.samples().size() * 2), expected.size());
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(file.samples().data()), expected.size()), expected);
}

TEST_F(WavFileTest, ReadsExtensibleHeadersOfSeveralChannels)
{
    const QString source = dir.filePath("tone.wav");
    const QString wav = dir.filePath("three-channels.wav");
    ASSERT_TRUE(MediaTools::makeTones(source, {440}, 1));
    ASSERT_TRUE(MediaTools::ffmpeg({"-i", source, "-ac", "3", "-ar", "16000", "-acodec", "pcm_s16le", wav}));
    const auto read = WavFile::read(wav);
    ASSERT_TRUE(read.ok()) << read.error().description.toStdString();
    // The tag must come out as 1, plain PCM, although an extensible header carries 0xFFFE in that
    // field.
    EXPECT_EQ(read.value().formatTag(), 1);
    EXPECT_EQ(read.value().channels(), 3);
    // A frame holds one sample per channel, so one second at 16000 Hz is 16000 frames, not 48000.
    EXPECT_EQ(read.value().frameCount(), 16000);
}

TEST_F(WavFileTest, RejectsWhatIsNotSixteenBitPcm)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* reason;
    };
    const Case cases[] = {
        {"not RIFF", QByteArray("ID3\x03") + QByteArray(60, '\0'), "not a RIFF/WAVE file"},
        {"float samples", riff(pcmFormat(3, 1, 32) + chunk("data", QByteArray(8, '\0'))), "unsupported encoding"},
        {"8-bit samples", riff(pcmFormat(1, 1, 8) + chunk("data", QByteArray(8, '\0'))), "unsupported encoding"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = write(c.bytes);
        const auto read = WavFile::read(path);
        ASSERT_FALSE(read.ok());
        EXPECT_TRUE(read.error().description.contains(path));
        EXPECT_TRUE(read.error().description.contains(c.reason)) << read.error().description.toStdString();
    }
    EXPECT_FALSE(WavFile::read(dir.filePath("missing.wav")).ok());
}

TEST_F(WavFileTest, FloatSamplesDivideBy32767AndClamp)
{
    // -32768 / 32767 is about -1.00003, so the first value shows the clamp, while 32767 gives
    // exactly 1.
    const auto read = WavFile::read(write(riff(pcmFormat() + chunk("data", samplesOf({-32768, -16384, 0, 32767})))));
    ASSERT_TRUE(read.ok());
    const std::vector<float> values = read.value().floatSamples();
    ASSERT_EQ(values.size(), 4u);
    EXPECT_EQ(values[0], -1.0f);
    EXPECT_FLOAT_EQ(values[1], -16384.0f / 32767.0f);
    EXPECT_EQ(values[2], 0.0f);
    EXPECT_EQ(values[3], 1.0f);
}

// A small tmpfs filled to the last byte is a really full disk.
TEST_F(WavFileTest, AWriterOnAFullDiskSaysTheDiskIsFull)
{
    SmallTmpfs disk(dir.filePath("full"));
    if (disk.problem())
        GTEST_SKIP() << *disk.problem();
    ASSERT_TRUE(disk.fillLeaving());
    const QString path = disk.path() + "/job-audio.wav";
    WavWriter writer(path, 16000, 1);
    const QByteArray second(32000, '\1');
    Status failed = writer.open();
    // A set Status is an error. The disk may refuse at any of the three steps, so each runs only
    // if the one before it succeeded.
    if (!failed)
        failed = writer.write(second.constData(), second.size());
    if (!failed)
        failed = writer.finish();
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->description, DiskFull::message(path));
}

} // namespace
