// Where an export lands: a link at the destination is replaced, never written through, and a full disk
// fails the export with its reason and leaves no empty or partial file. The window's writer, the batch
// export and the one writer under them, on real files and a real full tmpfs.
#include "DiskFiles.h"
#include "QtPrinters.h"
#include "SmallTmpfs.h"
#include "TranscriptFixture.h"

#include "model/TranscribeJob.h"
#include "model/WholeFileWriter.h"
#include "processing/BatchExport.h"
#include "processing/ExportFileNames.h"
#include "processing/TranscribeJobExportVM.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <sys/types.h>

namespace {

// What a planted link points to: a file holding kept bytes, or nothing at all.
struct LinkCase {
    const char* name;
    // Empty for a dangling link. The same value goes to plantLink and later to
    // expectLinkTargetUntouched, so a test plants and checks from one row.
    std::optional<QByteArray> kept;
};

// The order counts: the writer's own test takes the file link as linkCases[0] and the dangling one
// as linkCases[1].
const LinkCase linkCases[] = {
    {"a link to a file elsewhere", "the user's own file, elsewhere"},
    {"a dangling link", std::nullopt},
};

class ExportDestination : public TranscriptFixture {
protected:
    void SetUp() override
    {
        TranscriptFixture::SetUp();
        folder = tempPath("exports");
        elsewhere = tempPath("elsewhere");
    }

    // Each case starts from two empty folders.
    void freshFolders()
    {
        // Clearing both folders takes away the last round's output, link and target. The batch
        // test needs this most, since a leftover second file would push the export on to a third
        // name.
        for (const QString& path : {folder, elsewhere}) {
            QDir(path).removeRecursively();
            ASSERT_TRUE(QDir().mkpath(path));
        }
    }

    // Plants a link at path to a file in the other folder.
    QString plantLinkAt(const QString& path, const LinkCase& link)
    {
        // The target's name comes from the link's, so a link at Interview.csv points to
        // target-of-Interview.csv. It lies outside the export folder, where a listing of that
        // folder can't mistake it for a side file.
        const QString target = elsewhere + "/target-of-" + QFileInfo(path).fileName();
        plantLink(path, target, link.kept);
        return target;
    }

    QStringList folderEntries() const
    {
        // Hidden brings in dot files, so a temporary file left behind would show. System is needed
        // for the FIFO case, because Qt lists FIFOs only with that flag.
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    QString folder;
    QString elsewhere;
};

TEST_F(ExportDestination, TheWindowsExportReplacesALinkWithTheFileInEveryFormat)
{
    TranscribeJobExportVM vm(interviewJob());
    for (const LinkCase& link : linkCases) {
        for (const ExportFormat format : allCases<ExportFormat>()) {
            SCOPED_TRACE(std::string(link.name) + ", " + rawValue(format).toStdString());
            vm.setSelectedFormat(format);
            const QString path = folder + "/Interview." + ExportFileNames::extension(format);
            freshFolders();
            const QString target = plantLinkAt(path, link);

            const Status failed = vm.exportToFile(QUrl::fromLocalFile(path));
            ASSERT_FALSE(failed) << failed->description.toStdString();
            expectLinkTargetUntouched(target, link.kept);
            const QFileInfo written(path);
            // isFile() follows links and would pass for a link to a file as well, so isSymLink()
            // has to rule that out.
            EXPECT_FALSE(written.isSymLink());
            EXPECT_TRUE(written.isFile());
            // The file and exportData() come from two separate calls, so a creation date may
            // differ between them and is taken out of both before comparing.
            EXPECT_EQ(withoutCreationDate(fileBytes(path)), withoutCreationDate(vm.exportData().value()));
        }
    }
}

// The batch export overwrites nothing: a link holds its name, so the export takes the next one.
TEST_F(ExportDestination, TheBatchExportTakesTheNextNameBesideALinkInEveryFormat)
{
    TranscribeJob* job = interviewJob();
    job->setJobStatus(JobStatus::completed);
    for (const LinkCase& link : linkCases) {
        for (const ExportFormat format : allCases<ExportFormat>()) {
            SCOPED_TRACE(std::string(link.name) + ", " + rawValue(format).toStdString());
            freshFolders();
            // The link stands at the first name the batch would choose. In the dangling case
            // QFileInfo::exists() says false for it, so this round fails if a name counts as free
            // merely because nothing lies behind the link.
            const QString linkPath = folder + '/' + ExportFileNames::fileName("Interview", format);
            const QString target = plantLinkAt(linkPath, link);

            const BatchExport::Outcome outcome = BatchExport::exportAllJobs({job}, {format, {}, false}, folder);
            ASSERT_TRUE(outcome.failures.isEmpty()) << outcome.failures.first().reason.toStdString();
            // Copy number 2 puts the counter before the ending, as in "Interview (2).srt".
            const QString second = folder + '/' + ExportFileNames::fileName("Interview", format, 2);
            EXPECT_EQ(outcome.writtenFiles, QStringList{second});
            expectLinkTargetUntouched(target, link.kept);
            EXPECT_TRUE(QFileInfo(linkPath).isSymLink()) << "the link stays as it was";
            EXPECT_TRUE(QFileInfo(second).isFile());
            EXPECT_FALSE(QFileInfo(second).isSymLink());
            TranscribeJobExportVM vm(job);
            vm.setSelectedFormat(format);
            EXPECT_EQ(withoutCreationDate(fileBytes(second)), withoutCreationDate(vm.exportData().value()));
        }
    }
}

// Each kind of destination the one writer meets.
TEST_F(ExportDestination, TheWriterReplacesFilesAndLinksAndRefusesWhatIsNoFile)
{
    struct Case {
        const char* name;
        std::function<void(const QString& path)> plant;
        // Without a value the write must succeed. Otherwise this is the part of the message after
        // the path, and mode goes unread.
        std::optional<QString> refusal;
        mode_t mode;
    };
    const Case cases[] = {
        {"nothing there", [](const QString&) {}, std::nullopt, 0644},
        {"a private file keeps its permissions",
         [](const QString& path) {
             writeFile(path, "older");
             ::chmod(QFile::encodeName(path).constData(), 0600);
         },
         std::nullopt, 0600},
        {"a link to a file elsewhere", [this](const QString& path) { plantLinkAt(path, linkCases[0]); },
         std::nullopt, 0644},
        {"a dangling link", [this](const QString& path) { plantLinkAt(path, linkCases[1]); }, std::nullopt, 0644},
        {"a folder", [](const QString& path) { QDir().mkpath(path); }, "it is a folder, not a regular file", 0},
        {"a FIFO", [](const QString& path) { ::mkfifo(QFile::encodeName(path).constData(), 0644); },
         "it is a FIFO, not a regular file", 0},
    };
    // Permissions of a new file depend on the umask, so it is pinned: 0666 less 022 gives the 0644
    // the table expects, whatever the shell had set. The old mask goes back after the loop because
    // it holds for the whole process.
    const mode_t mask = ::umask(022);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshFolders();
        const QString path = folder + "/out.txt";
        c.plant(path);

        const Status failed = WholeFileWriter::write(path, "new bytes");
        if (c.refusal) {
            ASSERT_TRUE(failed);
            EXPECT_EQ(failed->description, "Could not write " + path + ": " + *c.refusal);
            // A refusal leaves the folder or FIFO in place with nothing beside it; a side file
            // made before the writer gave up would show here.
            EXPECT_EQ(folderEntries(), QStringList{"out.txt"});
            continue;
        }
        ASSERT_FALSE(failed) << failed->description.toStdString();
        EXPECT_EQ(fileBytes(path), "new bytes");
        struct stat status {};
        // lstat looks at the entry itself. With stat, a surviving link would report the regular
        // file behind it and pass the check below.
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &status), 0);
        EXPECT_TRUE(S_ISREG(status.st_mode));
        // The mask drops the file type bits and keeps the permission, set-id and sticky bits, so
        // 0100600 compares as 0600.
        EXPECT_EQ(status.st_mode & 07777, c.mode);
        EXPECT_EQ(folderEntries(), QStringList{"out.txt"})
            << "no side file is left";
    }
    ::umask(mask);
}

TEST_F(ExportDestination, AFullDiskFailsEveryFormatWithTheReasonAndLeavesNoFile)
{
    SmallTmpfs disk(tempPath("full"));
    // Where the small file system can't be set up, the test is skipped with the reason instead of
    // failing. This has to be asked before the disk is filled.
    if (disk.problem())
        GTEST_SKIP() << *disk.problem();
    ASSERT_TRUE(disk.fillLeaving(0));
    TranscribeJobExportVM vm(interviewJob());
    for (const ExportFormat format : allCases<ExportFormat>()) {
        SCOPED_TRACE(rawValue(format).toStdString());
        vm.setSelectedFormat(format);
        const QString path = disk.path() + "/Interview." + ExportFileNames::extension(format);
        const Status failed = vm.exportToFile(QUrl::fromLocalFile(path));
        ASSERT_TRUE(failed) << "a file the disk has no room for is no success";
        EXPECT_EQ(failed->description, "Could not write " + path + ": No space left on device");
        EXPECT_EQ(disk.entries(), QStringList()) << "no empty or partial file, no side file";
    }
}

// With a page of room, what fits is written whole and what does not fails: nothing is cut short.
TEST_F(ExportDestination, ANearlyFullDiskTakesWhatFitsWholeAndFailsTheRest)
{
    SmallTmpfs disk(tempPath("nearly-full"));
    if (disk.problem())
        GTEST_SKIP() << *disk.problem();
    const long page = ::sysconf(_SC_PAGESIZE);
    ASSERT_TRUE(disk.fillLeaving(page));
    struct Case {
        const char* name;
        qsizetype bytes;
        bool fits;
    };
    // Tmpfs hands out whole pages, so with 4096-byte pages the 2048 bytes fit the one page left
    // and the 12288 do not. The failing row goes first: a partial file from it would show in the
    // listing and could use up the page the second write needs.
    const Case cases[] = {
        {"beyond the room", 3 * page, false},
        {"within it", page / 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = disk.path() + "/out.bin";
        const QByteArray data(c.bytes, 'e');
        const Status failed = WholeFileWriter::write(path, data);
        // A Status holds a value on failure, so its negation is what has to equal fits.
        EXPECT_EQ(!failed, c.fits) << (failed ? failed->description.toStdString() : std::string());
        EXPECT_EQ(disk.entries(), c.fits ? QStringList{"out.bin"} : QStringList());
        if (c.fits) {
            EXPECT_EQ(fileBytes(path), data);
        }
    }
}

} // namespace
