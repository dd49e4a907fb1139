/*
 * Exercises a reader of 16 kHz mono 16-bit WAV audio against files put together byte by byte. Each
 * test builds its bytes with the WavBytes helpers, stores them through the fixture's write() and
 * opens a reader on the returned path. Accepted files are drained block by block with readAll()
 * and compared with the samples that went in. Refused files must give a failure whose description
 * names the path. A Status that tests true is a failure, so success is asserted with the FALSE
 * macros.
 */
#include "WavBytes.h"

#include "engines/runners/Pcm16WavReader.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <numeric>

namespace {

class Pcm16WavReaderTest : public ::testing::Test {
protected:
    QString write(const QByteArray& bytes)
    {
        // The counter gives each call its own file name, so a test can write several files without
        // overwriting one.
        const QString path = folder.filePath(QStringLiteral("file%1.wav").arg(++count));
        QFile file(path);
        // EXPECT is used because gtest's ASSERT macros return void and cannot stand in a function
        // that returns a value.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // Every sample of the file, read in blocks of `blockFrames`.
    static std::vector<int16_t> readAll(Pcm16WavReader& reader, qint64 blockFrames)
    {
        std::vector<int16_t> all;
        std::vector<int16_t> block;
        while (true) {
            // An empty block without a failure marks the end of the samples, so it is the only way
            // out of the loop.
            EXPECT_FALSE(reader.read(block, blockFrames));
            if (block.empty())
                return all;
            EXPECT_LE(qint64(block.size()), blockFrames);
            all.insert(all.end(), block.begin(), block.end());
        }
    }

    QTemporaryDir folder;
    int count = 0;
};

std::vector<int16_t> ramp(int count)
{
    std::vector<int16_t> samples(std::size_t(count), 0);
    // Rising values make a lost, repeated or shifted block visible: ramp(5000) runs from -500 to
    // 4499, with no value twice.
    std::iota(samples.begin(), samples.end(), int16_t(-500));
    return samples;
}

} // namespace

// Chunks before "data" (a long "LIST", an odd-sized one with its pad byte) must not end up as samples.
TEST_F(Pcm16WavReaderTest, FindsTheDataChunkWhereverItLies)
{
    using namespace WavBytes;
    const std::vector<int16_t> samples = ramp(5000);
    const QByteArray fmt = format(1, 1, 16000, 16);
    const QByteArray data = chunk("data", samplesOf(samples));
    const QByteArray cases[] = {
        riff(fmt + data),
        riff(chunk("LIST", QByteArray(300, 'x')) + fmt + data),
        riff(fmt + chunk("odd ", QByteArray(7, '\x7f')) + data),
    };
    for (const QByteArray& bytes : cases) {
        Pcm16WavReader reader(write(bytes));
        ASSERT_FALSE(reader.open());
        // 1024 does not divide 5000, so four full blocks are followed by a last one of 904
        // samples.
        EXPECT_EQ(readAll(reader, 1024), samples);
    }
}

TEST_F(Pcm16WavReaderTest, ACutOffFileGivesTheSamplesItHolds)
{
    using namespace WavBytes;
    const std::vector<int16_t> samples = ramp(3000);
    QByteArray bytes = riff(format(1, 1, 16000, 16) + chunk("data", samplesOf(samples)));
    bytes.chop(1001); // half a sample and 500 whole ones
    Pcm16WavReader reader(write(bytes));
    ASSERT_FALSE(reader.open());
    // The 6000 data bytes shrink to 4999, which is 2499 whole samples and one stray byte. That
    // byte must not become a sample, hence 501 fewer than 3000.
    EXPECT_EQ(readAll(reader, 4096), std::vector<int16_t>(samples.begin(), samples.end() - 501));
}

TEST_F(Pcm16WavReaderTest, RefusesOtherFormatsAndNonWavFilesWithTheirReason)
{
    using namespace WavBytes;
    const std::vector<int16_t> samples = ramp(100);
    const struct {
        QByteArray bytes;
        // Null where only the path is expected in the description.
        const char* reason;
    } cases[] = {
        {riff(format(1, 1, 44100, 16) + chunk("data", samplesOf(samples))), "44100 Hz"},
        {riff(format(1, 2, 16000, 16) + chunk("data", samplesOf(samples))), "2 channels"},
        {QByteArray("not a wave file at all, just text"), nullptr},
    };
    for (const auto& c : cases) {
        const QString path = write(c.bytes);
        Pcm16WavReader reader(path);
        const Status failed = reader.open();
        // ASSERT stops here on an unexpected success, because the next lines dereference the
        // failure.
        ASSERT_TRUE(failed) << path.toStdString();
        EXPECT_TRUE(failed->description.contains(path)) << failed->description.toStdString();
        if (c.reason) {
            EXPECT_TRUE(failed->description.contains(c.reason)) << failed->description.toStdString();
        }
    }
    Pcm16WavReader missing(folder.filePath("absent.wav"));
    EXPECT_TRUE(missing.open());
}
