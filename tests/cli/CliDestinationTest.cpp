// Where scrivora-cli's files land: a link at an output is replaced, never written through, and a full disk
// fails the input with the kernel's reason, status 1, and no empty or partial file.
#include "CliFixture.h"
#include "DiskFiles.h"
#include "SmallTmpfs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QStringList allFormats = {"txt", "srt", "vtt", "json", "csv", "md", "pdf"};

// Gives each test one spoken file and a transcribe call in which only the formats and the output
// folder vary.
class CliDestination : public CliFixture {
protected:
    void SetUp() override
    {
        media = speech(folder("media") + "/talk.wav", "Good morning. The meeting starts now.");
        // The child inherits this. A fixed seed keeps Qt's hash order the same from run to run,
        // which the byte comparison of two runs' files relies on.
        qputenv("QT_HASH_SEED", "0");
    }
    void TearDown() override { qunsetenv("QT_HASH_SEED"); }

    Run transcribe(const QStringList& formats, const QString& out)
    {
        return cli({"transcribe", "--engine", "pocketsphinx", "--format", formats.join(','), "--out", out, media});
    }

    QString media;
};

TEST_F(CliDestination, ALinkAtAnOutputIsReplacedInEveryFormat)
{
    const QString plain = folder("plain");
    // A run into a folder without links supplies the bytes that the runs over links must
    // reproduce.
    const Run reference = transcribe(allFormats, plain);
    ASSERT_EQ(reference.exitCode, 0) << reference.err;
    const QMap<QString, QByteArray> expected = contents(plain);
    ASSERT_EQ(expected.size(), allFormats.size());

    // With kept set, the link points to a file holding those bytes; with nullopt its target does
    // not exist.
    struct Case {
        const char* name;
        std::optional<QByteArray> kept;
    };
    for (const Case& c : {Case{"to-a-file", "the user's own file, elsewhere"}, Case{"dangling", std::nullopt}}) {
        SCOPED_TRACE(c.name);
        const QString out = folder(QString("out-") + c.name);
        const QString elsewhere = folder(QString("elsewhere-") + c.name);
        for (const QString& extension : allFormats)
            plantLink(out + "/talk.wav." + extension, elsewhere + "/kept." + extension, c.kept);

        const Run run = transcribe(allFormats, out);
        ASSERT_EQ(run.exitCode, 0) << run.err;

        for (const QString& extension : allFormats) {
            const QString path = out + "/talk.wav." + extension;
            const QFileInfo written(path);
            // Both checks are needed, because isFile() follows a link and would also accept one
            // that leads to a regular file.
            EXPECT_FALSE(written.isSymLink()) << path;
            EXPECT_TRUE(written.isFile()) << path;
            const QByteArray reference = expected.value("talk.wav." + extension);
            // The creation date is taken out of both sides, since the two files come from separate
            // runs.
            EXPECT_EQ(withoutCreationDate(fileBytes(path)), withoutCreationDate(reference))
                << path;
            expectLinkTargetUntouched(elsewhere + "/kept." + extension, c.kept);
        }
    }
}

TEST_F(CliDestination, AFullDiskFailsEveryFormatWithTheReasonAndLeavesNoFile)
{
    SmallTmpfs disk(folder("full"));
    // Where the small file system cannot be set up, the test is skipped with the reason instead of
    // failing.
    if (disk.problem())
        GTEST_SKIP() << *disk.problem();
    ASSERT_TRUE(disk.fillLeaving(0));
    // One run per format, so a failure in one cannot hide how another behaves. The folder has to
    // be empty after each, which also gives the next format a clean start.
    for (const QString& extension : allFormats) {
        SCOPED_TRACE(extension.toStdString());
        const Run run = transcribe({extension}, disk.path());
        EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
        const QString said = run.out + run.err;
        EXPECT_TRUE(said.contains("failed: Could not write " + disk.path() + "/talk.wav." + extension
                                  + ": No space left on device"))
            << said;
        EXPECT_FALSE(said.contains(" done in ")) << said;
        EXPECT_EQ(disk.entries(), QStringList()) << "no empty or partial file, no side file";
    }
}

} // namespace
