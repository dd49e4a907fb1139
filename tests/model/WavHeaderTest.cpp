/*
 * Feeds WAV files built in memory to the header reader and checks what it finds, what it refuses
 * and that it stays within the bytes it is given. Small helpers assemble the RIFF chunks, and a
 * chunk can be made to claim a size other than its real one. Accepted headers are judged by data
 * offset, data length, completeness and encoding. Refused ones are judged by error code and
 * message. The last test damages a sound header systematically and checks only the limits.
 */
#include "WavBytes.h"

#include "model/WavHeader.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace WavBytes;

namespace {

// The name stands in for a file name and shows up in error messages, where the refusal test looks
// for it.
Result<WavHeader> parse(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return WavHeader::read(buffer, "memory.wav");
}

// Four samples of 2 bytes each make the 8 data bytes expected in the tables below.
const std::vector<int16_t> fourSamples{1, -2, 3, -4};

} // namespace

TEST(WavHeaderTest, FindsTheDataChunkAndTellsWhetherTheFileIsWhole)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        qint64 dataOffset;
        qint64 dataBytes;
        bool complete;
    };
    const QByteArray data = samplesOf(fourSamples);
    // Offset 44 is 12 bytes of RIFF header, 24 of format chunk and 8 of data chunk header. The odd
    // chunk adds 8 of header, 3 of content and 1 of padding, giving 56. Where a size claims more
    // than the file holds, the data length is what is really there and the header counts as
    // incomplete.
    const Case cases[] = {
        {"plain", riff(pcmFormat() + chunk("data", data)), 44, 8, true},
        {"odd chunk before data", riff(pcmFormat() + chunk("junk", "abc") + chunk("data", data)), 56, 8, true},
        {"chunk after data", riff(pcmFormat() + chunk("data", data) + chunk("LIST", "INFO")), 44, 8, true},
        {"data cut off", riff(pcmFormat() + chunk("data", data, 1000)), 44, 8, false},
        {"data size left open", riff(pcmFormat() + chunk("data", data, WavHeader::unknownSize)), 44, 8, false},
        {"RIFF size beyond the file", riff(pcmFormat() + chunk("data", data)).replace(4, 4, le32(9000)), 44, 8, false},
        {"empty data", riff(pcmFormat() + chunk("data", {})), 44, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<WavHeader> header = parse(c.bytes);
        ASSERT_TRUE(header.ok()) << header.error().description.toStdString();
        EXPECT_EQ(header.value().dataOffset, c.dataOffset);
        EXPECT_EQ(header.value().dataBytes, c.dataBytes);
        EXPECT_EQ(header.value().isComplete(), c.complete);
    }
}

TEST(WavHeaderTest, OnlySixteenKilohertzMonoSixteenBitPcmIsTheEnginesFormat)
{
    struct Case {
        const char* name;
        QByteArray fmt;
        bool engineFormat;
        WavHeader::Encoding encoding;
    };
    // The extensible form puts the true encoding in the first two bytes of its 16-byte sub-format,
    // here 1 for PCM. The other 14 are filler, so this header is accepted by those two bytes
    // alone. The extension length of 22 is 2 bytes of valid bits, 4 of channel mask and the 16 of
    // sub-format.
    const QByteArray extensiblePcm = chunk("fmt ", le16(0xFFFE) + le16(1) + le32(16000) + le32(32000) + le16(2)
                                                       + le16(16) + le16(22) + le16(16) + le32(4) + le16(1)
                                                       + QByteArray(14, '\x01'));
    // Encoding and engine format are separate answers: 48 kHz stereo and 24-bit are integer PCM
    // and still not what the engine takes.
    const Case cases[] = {
        {"16 kHz mono 16-bit", pcmFormat(), true, WavHeader::Encoding::integer},
        {"extensible 16 kHz mono 16-bit", extensiblePcm, true, WavHeader::Encoding::integer},
        {"48 kHz stereo", format(1, 2, 48000, 16), false, WavHeader::Encoding::integer},
        {"24-bit", format(1, 1, 16000, 24), false, WavHeader::Encoding::integer},
        {"float", format(3, 1, 16000, 32), false, WavHeader::Encoding::floatingPoint},
        {"mu-law", format(7, 1, 16000, 8), false, WavHeader::Encoding::other},
        {"IMA ADPCM", format(0x11, 1, 16000, 4), false, WavHeader::Encoding::other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<WavHeader> header = parse(riff(c.fmt + chunk("data", samplesOf(fourSamples))));
        ASSERT_TRUE(header.ok()) << header.error().description.toStdString();
        EXPECT_EQ(header.value().isPcm16kMono(), c.engineFormat);
        EXPECT_EQ(header.value().encoding, c.encoding);
    }
}

TEST(WavHeaderTest, RefusesWhatNoRealFileCouldBe)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        WavHeader::Code code;
        const char* reason;
    };
    const QByteArray data = chunk("data", samplesOf(fourSamples));
    // The oversized junk chunk starts its content at byte 44. Adding 0xFFFFFFF0 in 32 bits would
    // wrap round to byte 28, back inside the file, so the position has to be kept in a wider type
    // for the search to end past the last byte.
    const Case cases[] = {
        {"not RIFF", QByteArray("ID3\x03") + QByteArray(60, '\0'), WavHeader::notWav, "not a RIFF/WAVE file"},
        {"RIFF alone", "RIFF", WavHeader::notWav, "not a RIFF/WAVE file"},
        {"no data", riff(pcmFormat() + chunk("LIST", "INFO")), WavHeader::noData, "no \"data\" chunk"},
        {"data before fmt", riff(data + pcmFormat()), WavHeader::notWav, "before its \"fmt \""},
        {"fmt cut short", riff(chunk("fmt ", le16(1) + le16(1))), WavHeader::notWav, "cut short"},
        {"chunk size past the end", riff(pcmFormat() + chunk("junk", "ab", 0xFFFFFFF0) + data), WavHeader::noData,
         "no \"data\" chunk"},
        {"65535 channels", riff(format(1, 65535, 16000, 16) + data), WavHeader::impossibleFormat,
         "claims 65535 channels"},
        {"no channels", riff(format(1, 0, 16000, 16) + data), WavHeader::impossibleFormat, "claims 0 channels"},
        {"no sample rate", riff(format(1, 1, 0, 16) + data), WavHeader::impossibleFormat, "sample rate of 0 Hz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<WavHeader> header = parse(c.bytes);
        ASSERT_FALSE(header.ok());
        EXPECT_EQ(header.error().domain, "WavHeader");
        EXPECT_EQ(header.error().code, c.code);
        EXPECT_TRUE(header.error().description.startsWith("Cannot read memory.wav: "));
        EXPECT_TRUE(header.error().description.contains(c.reason)) << header.error().description.toStdString();
    }
    QTemporaryDir dir;
    // Here the path itself is opened, so a missing file has its own code, apart from the ones for
    // bad content.
    EXPECT_EQ(WavHeader::read(dir.filePath("missing.wav")).error().code, WavHeader::cannotOpen);
}

// Every cut and every flipped byte of a real header stays inside the file (run under the sanitizers).
TEST(WavHeaderTest, CutOrDamagedHeadersNeverReachOutsideTheFile)
{
    const QByteArray whole = riff(pcmFormat() + chunk("LIST", "INFOISFT") + chunk("data", samplesOf(fourSamples)));
    // An error is an acceptable answer to damage. A header that is accepted must place its data
    // after the 12-byte RIFF header and inside the bytes given, and its whole frames must fit in
    // that data.
    const auto check = [](const QByteArray& bytes) {
        const Result<WavHeader> header = parse(bytes);
        if (!header)
            return;
        EXPECT_GE(header.value().dataOffset, 12);
        EXPECT_LE(header.value().dataOffset + header.value().dataBytes, bytes.size());
        EXPECT_LE(header.value().frameCount() * header.value().frameBytes(), header.value().dataBytes);
    };
    // Lengths run from nothing to the full 68 bytes, so the last pass is the undamaged file.
    for (qsizetype length = 0; length <= whole.size(); ++length)
        check(whole.left(length));
    for (qsizetype at = 0; at < whole.size(); ++at)
        for (char value : {'\0', '\x01', '\x7f', '\xff'}) {
            // A fresh copy each time means that just one byte differs from the sound file. The
            // four values push size and format fields to very small and very large numbers.
            QByteArray damaged = whole;
            damaged[at] = value;
            check(damaged);
        }
}
