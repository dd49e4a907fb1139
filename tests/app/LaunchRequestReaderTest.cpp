/*
 * Feeds byte streams to a LaunchRequestReader in pieces of several sizes and compares the
 * launches, stored job ids and refusal that come out. Lines gather into a request until activate
 * closes it, and feed returns an error once a line or a request passes its cap. The outcome must
 * be the same wherever the bytes are cut.
 */
#include "app/LaunchRequestReader.h"
#include "platform/InstanceSocket.h"

#include <gtest/gtest.h>

namespace {

struct Heard {
    QList<LaunchRequest> launches;
    QStringList stored;
};

// Feeds bytes in pieces of at most piece bytes; the error of the first refused piece, else none.
Status feedInPieces(LaunchRequestReader& reader, const QByteArray& bytes, qsizetype piece)
{
    // The last piece may be shorter: 10 bytes in pieces of 7 give 7 and 3. Piece must be above 0,
    // or the loop would not advance.
    for (qsizetype at = 0; at < bytes.size(); at += piece)
        if (Status refused = reader.feed(QByteArrayView(bytes).sliced(at, std::min(piece, bytes.size() - at))))
            return refused;
    return std::nullopt;
}

} // namespace

TEST(LaunchRequestReaderTest, ReadsMessagesHoweverTheBytesAreCutAndRefusesWhatPassesACap)
{
    const LaunchRequest talk{{QUrl::fromLocalFile("/media/talk é.wav"), QUrl::fromLocalFile("/media/line\nbreak.mp4")}, "recording"};
    // The text before the letters takes 13 bytes, so this line is exactly at the cap, its newline
    // not counted.
    const QByteArray longestLine = "file file:///" + QByteArray(LaunchRequestReader::maxLineBytes - 13, 'a');
    // Each line has 25 bytes, so 16777216 / 25 + 1 = 671089 lines make 16777225 bytes, 9 past the
    // request cap, with no single line near its own cap.
    const QByteArray manyFiles = QByteArray("file file:///media/a.wav\n").repeated(LaunchRequestReader::maxRequestBytes / 25 + 1);
    struct Case {
        const char* name;
        QByteArray bytes;
        QList<LaunchRequest> launches;
        QStringList stored;
        QString refusal;
    };
    // Unknown kinds of line and unknown dictation commands are skipped while the rest of the
    // request stands. A line without an end is refused as soon as it passes the cap, not at its
    // newline.
    const Case cases[] = {
        {"a request and stored jobs", InstanceSocket::storedPrefix + "job-1\n" + talk.encoded() + InstanceSocket::storedPrefix + "job-2\n",
         {talk}, {"job-1", "job-2"}, {}},
        {"a line of a kind not known yet", "highlight all\n" + talk.encoded(), {talk}, {}, {}},
        {"a dictation command", LaunchRequest{{}, {}, "toggle"}.encoded(), {LaunchRequest{{}, {}, "toggle"}}, {}, {}},
        {"a dictation command not known", "dictate sing\nactivate\n", {LaunchRequest{}}, {}, {}},
        {"an empty request", LaunchRequest{}.encoded(), {LaunchRequest{}}, {}, {}},
        {"a line at the cap", longestLine + "\nactivate\n", {LaunchRequest{{QUrl::fromEncoded(longestLine.mid(5))}, {}}}, {}, {}},
        {"a line past the cap", longestLine + "a\nactivate\n", {}, {}, "a line is longer than 65536 bytes"},
        {"a line past the cap that never ends", longestLine + QByteArray(1 << 20, 'a'), {}, {}, "a line is longer than 65536 bytes"},
        {"a request past the cap", manyFiles + "activate\n", {}, {}, "a request is longer than 16777216 bytes"},
    };
    for (const Case& c : cases) {
        for (const qsizetype piece : {qsizetype(1), qsizetype(7), qsizetype(64 * 1024), c.bytes.size()}) {
            // Single bytes are skipped for the largest streams to save time; pieces of 7 still cut
            // them within lines.
            if (piece == 1 && c.bytes.size() > 100000)
                continue;
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            Heard heard;
            LaunchRequestReader reader({[&heard](const LaunchRequest& request) { heard.launches.append(request); },
                                        [&heard](const QString& jobId) { heard.stored.append(jobId); }});

            const Status refused = feedInPieces(reader, c.bytes, piece);

            EXPECT_EQ(refused ? refused->description : QString(), c.refusal);
            EXPECT_EQ(heard.launches, c.launches);
            EXPECT_EQ(heard.stored, c.stored);
        }
    }
}
