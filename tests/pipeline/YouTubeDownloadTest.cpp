/*
 * Runs the downloader against a fake yt-dlp whose behaviour is a short shell script, and checks
 * the arguments it receives, the file or error message that results, and how a run is refused or
 * stopped. The fixture supplies real settings on a test store and a fake clock. That clock both
 * names the download folder and times the grace period after a stop, so the tests move it by hand,
 * while real processes are waited for with waitUntil. A final test feeds OutputLineReader raw
 * reads directly, without any process.
 */
#include "FakeAudioInputs.h"
#include "FakeScheduler.h"
#include "FakeYtDlp.h"
#include "MediaTools.h"
#include "StoreFixture.h"
#include "TextPrinters.h"

#include "model/SystemSettingVM.h"
#include "pipeline/FFmpegLocator.h"
#include "pipeline/OutputLineReader.h"
#include "pipeline/YouTubeDownloadYTDLPVM.h"

#include <QDir>
#include <QFile>

#include <csignal>
#include <functional>

namespace {

using namespace std::chrono_literals;

const QString linkMessage = "This link can't be downloaded. Enter a web address that starts with http:// or https://.";
const QString missingFileMessage = "The download finished, but its file could not be found in the download folder.";
const QString installMessage =
    "Please install video download tools using the 'Install Video Download Tools' button in YouTube Settings, "
    "or disable 'Use System Installed Tools' to use built-in tools.";

// PATH replaced for as long as it lives.
class ScopedPath {
public:
    // The old value is saved in the initializer, before the body overwrites it.
    explicit ScopedPath(const QString& path) : m_saved(qgetenv("PATH")) { qputenv("PATH", path.toLocal8Bit()); }
    ~ScopedPath() { qputenv("PATH", m_saved); }

private:
    QByteArray m_saved;
};

// Signal 0 delivers nothing and only tests whether the process can be signalled. The pid > 0 guard
// matters because 0, which a failed number parse yields, would address the test's own process
// group. A process that has ended but not been reaped still counts as alive.
bool processAlive(qint64 pid)
{
    return pid > 0 && ::kill(pid_t(pid), 0) == 0;
}

class YouTubeDownload : public StoreFixture {
protected:
    void SetUp() override
    {
        // The settings are built on the store, so it must be open before they are made.
        context = openStore();
        ASSERT_TRUE(context);
        settings = std::make_unique<SystemSettingVM>(*context, scheduler, microphones);
        // A "%" in the folder must not become part of yt-dlp's template syntax.
        saveFolder = home.path() + "/Saved 100%";
        ASSERT_TRUE(QDir().mkpath(saveFolder));
        settings->setAudioSavePath(QUrl::fromLocalFile(saveFolder));
        settings->setUseSystemInstalledTools(true);
    }

    // Makes the folder as well as naming it. The loops pass a numbered name so that each case's
    // fake tool has a folder to itself.
    QString scratch(const QString& name) const
    {
        const QString path = home.path() + "/" + name;
        QDir().mkpath(path);
        return path;
    }

    // Works out the path the downloader is expected to use: the save folder plus the fake clock's
    // milliseconds. It matches the latest run only until the clock is advanced.
    QString downloadFolder() const
    {
        return saveFolder + "/" + QString::number(scheduler.now().toMSecsSinceEpoch());
    }

    // Downloads link with the fake tool and waits until the run has ended.
    void runToEnd(YouTubeDownloadYTDLPVM& downloader, DownloadType type, const QString& link = "https://videos.test/v")
    {
        downloader.download(link, type);
        // A fatal assertion in a helper leaves only the helper, so after a timeout the calling
        // test still goes on to its own checks.
        ASSERT_TRUE(MediaTools::waitUntil([&] { return !downloader.isDownloading(); }));
    }

    // Members are destroyed in reverse order, so the settings go before the store, microphones and
    // scheduler they were built with.
    FakeScheduler scheduler;
    FakeAudioInputs microphones{{}};
    std::unique_ptr<ModelContext> context;
    std::unique_ptr<SystemSettingVM> settings;
    QString saveFolder;
};

TEST_F(YouTubeDownload, RunsTheToolWithTheTypesArgumentsAndTheLinkLastAfterDoubleDash)
{
    struct Case {
        DownloadType type;
        // Unset must give the same arguments as false, the capped format, which the second and
        // third video rows show.
        std::optional<bool> highestResolution;
        QStringList middle;
        QString extension;
    };
    // yt-dlp tries the alternatives between slashes from left to right: H.264 by its avc1 prefix,
    // then any codec name containing h264, then any video with the best audio, then a single
    // combined file. The cap of 720 lines is repeated in each one, since a filter applies only to
    // its own alternative.
    const QString capped = "(bestvideo[vcodec^=avc1][height<=720]+bestaudio)/(bestvideo[vcodec*=h264][height<=720]+"
                           "bestaudio)/(bestvideo[height<=720]+bestaudio)/best[height<=720]";
    const QString highest =
        "(bestvideo[vcodec^=avc1]+bestaudio)/(bestvideo[vcodec*=h264]+bestaudio)/(bestvideo+bestaudio)/best";
    const Case cases[] = {
        {DownloadType::audio, std::nullopt, {"--extract-audio", "--audio-format", "m4a"}, "m4a"},
        {DownloadType::video, std::nullopt, {"-f", capped, "--merge-output-format", "mp4"}, "mp4"},
        {DownloadType::video, false, {"-f", capped, "--merge-output-format", "mp4"}, "mp4"},
        {DownloadType::video, true, {"-f", highest, "--merge-output-format", "mp4"}, "mp4"},
    };
    // The quote, the ampersand and the embedded --exec must all arrive unchanged inside one
    // argument, which would fail if the command went through a shell or were split.
    const QString link = "https://videos.test/watch?v=a'b&list=--exec";
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(i);
        // A new millisecond gives this run a folder name of its own.
        scheduler.advance(1ms);
        FakeYtDlp tool(scratch(QString("arguments%1").arg(i)), "exit 1");
        settings->setDownloadHighestResolution(c.highestResolution);
        YouTubeDownloadYTDLPVM downloader(settings.get(), scheduler);
        runToEnd(downloader, c.type, link);

        ASSERT_EQ(tool.runCount(), 1);
        // The output argument is a template in which % starts a field, so a literal one is
        // doubled: "Saved 100%" becomes "Saved 100%%". The %(title)s part added below stays single
        // because it is a real field.
        const QString escapedFolder = QString(downloadFolder()).replace("%", "%%");
        const QStringList expected = QStringList{"--ffmpeg-location", FFmpegLocator::locate()} + c.middle
                                     + QStringList{"-o", escapedFolder + "/%(title)s." + c.extension, "--", link};
        EXPECT_EQ(tool.arguments(0), expected);
        // The run failed, so the folder made for it went with what it held.
        EXPECT_FALSE(QFileInfo::exists(downloadFolder()));
    }
}

TEST_F(YouTubeDownload, ToolModeIsTheGivenChoiceElseTheSetting)
{
    struct Case {
        std::optional<bool> setting;
        std::optional<bool> given;
        bool systemMode;
    };
    // The third and fourth rows set the two against each other: a given choice wins in both
    // directions. With neither present, the built-in tool is used.
    const Case cases[] = {
        {std::nullopt, std::nullopt, false},
        {true, std::nullopt, true},
        {true, false, false},
        {false, true, true},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        FakeYtDlp tool(scratch(QString("mode%1").arg(i)), "exit 1");
        settings->setUseSystemInstalledTools(cases[i].setting);
        YouTubeDownloadYTDLPVM downloader(settings.get(), scheduler);
        downloader.download("https://videos.test/v", DownloadType::audio, cases[i].given);
        ASSERT_TRUE(MediaTools::waitUntil([&] { return !downloader.isDownloading(); }));

        // System mode runs the tool with the extended search path.
        ASSERT_EQ(tool.runCount(), 1);
        EXPECT_EQ(tool.path(0).endsWith(":/usr/local/MacGPG2/bin"), cases[i].systemMode) << tool.path(0).toStdString();
    }
}

TEST_F(YouTubeDownload, ReportsTheFileTheOutputNamesInsideTheDownloadFolder)
{
    struct Case {
        const char* name;
        DownloadType type;
        QString body;
        // Relative to the download folder; nullopt means that the run must end with the
        // missing-file error.
        std::optional<QString> file;
        double progress;
    };
    // The scripts create files and print the lines yt-dlp would print about them, and the two need
    // not agree. Printed destinations are tried first, and the folder's content is the fallback
    // when they give no usable file. In the first row progress must stay at 0.453: neither the
    // 99.9% in the fragment note nor the line with a bare 100% may change it. The carriage returns
    // there make several updates out of one printf.
    const Case cases[] = {
        {"merge line names the final file", DownloadType::video, R"(
touch "$dir/Clip.f137.mp4" "$dir/Clip.f140.m4a" "$dir/Clip.mp4"
echo "[download] Destination: $dir/Clip.f137.mp4"
printf '[download]  12.5%% of 3.00MiB at 1MiB/s\r[download]  45.3%% of 3.00MiB (frag 99.9%%)\r[download] 100%% of 3.00MiB\n'
echo "[download] Destination: $dir/Clip.f140.m4a"
echo "[Merger] Merging formats into \"$dir/Clip.mp4\"")",
         "Clip.mp4", 0.453},
        {"without a merge the first plain destination stays", DownloadType::video, R"(
touch "$dir/Clip.f137.mp4" "$dir/Clip.f140.m4a"
echo "[download] Destination: $dir/Clip.f137.mp4"
echo "[download] Destination: $dir/Clip.f140.m4a")",
         "Clip.f137.mp4", 0},
        {"audio extraction replaces an earlier destination", DownloadType::audio, R"(
touch "$dir/Talk.webm" "$dir/Talk.m4a"
echo "[download] Destination: $dir/Talk.webm"
echo "[ExtractAudio] Destination: $dir/Talk.m4a")",
         "Talk.m4a", 0},
        {"a relative destination lies in the folder the tool runs in", DownloadType::audio, R"(
touch "Café ü.m4a"
echo "[ExtractAudio] Destination: Café ü.m4a")",
         "Café ü.m4a", 0},
        {"a file outside the folder gives way to the folder's one media file", DownloadType::video, R"(
touch "$dir/Real.mp4" "$dir/notes.txt"
echo "[download] Destination: /etc/hostname")",
         "Real.mp4", 0},
        {"a link inside the folder that points out of it is refused", DownloadType::video, R"(
ln -s /etc/hostname "$dir/Link.mp4"
echo "[download] Destination: $dir/Link.mp4")",
         std::nullopt, 0},
        {"without any destination the one media file is taken", DownloadType::audio, R"(touch "$dir/Only.m4a")", "Only.m4a",
         0},
        {"two media files and no destination name no file", DownloadType::audio, R"(touch "$dir/One.m4a" "$dir/Two.m4a")",
         std::nullopt, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        // Without a new folder name, media files left by an earlier successful case would be found
        // again and upset the cases that search the folder.
        scheduler.advance(1ms);
        FakeYtDlp tool(scratch(QString("outcome%1").arg(i)), c.body);
        YouTubeDownloadYTDLPVM downloader(settings.get(), scheduler);
        runToEnd(downloader, c.type);

        if (c.file) {
            // The canonical path has symbolic links resolved, as the reported one must. It is
            // empty for a folder that does not exist, so this also checks that a successful run
            // keeps its folder.
            EXPECT_EQ(downloader.downloadedFileURL(), QUrl::fromLocalFile(QDir(downloadFolder()).canonicalPath() + "/" + *c.file));
            EXPECT_FALSE(downloader.hasError());
            EXPECT_EQ(downloader.errorMessage(), std::nullopt);
        } else {
            EXPECT_EQ(downloader.downloadedFileURL(), std::nullopt);
            EXPECT_TRUE(downloader.hasError());
            EXPECT_EQ(downloader.errorMessage(), missingFileMessage);
        }
        EXPECT_DOUBLE_EQ(downloader.progress(), c.progress);
    }
}

TEST_F(YouTubeDownload, AFailedRunGetsTheFriendlyMessageOfItsErrorText)
{
    struct Case {
        QString body;
        QString message;
    };
    const QString unavailable = "This video is unavailable or private. Please check the URL and try again.";
    const QString restricted = "This video is age-restricted or requires sign-in. Please try a different video.";
    const QString network = "Network connection issue. Please check your internet connection and try again.";
    const QString quality = "The requested video quality is not available. Try downloading with different settings.";
    const QString storage = "Not enough storage space. Please free up some space and try again.";
    const QString permission = "Permission denied. Please check that you have write access to the download folder.";
    const QString failed = "Download failed. Please check the video URL and try again.";
    const QString unexpected = "Download failed unexpectedly. Please try again or contact support if the problem persists.";
    // The order of the checks shows where a text fits two messages: "Private video. Sign in"
    // counts as unavailable, and "network trouble while reading the format list" as network. The
    // row with 300 lines of output checks that an early error is not pushed out by what follows.
    // Unmatched text falls back on the exit code, 1 for the plain failure and anything else, a
    // kill included, for the unexpected one, with the ERROR line added without its prefix.
    const Case cases[] = {
        {"echo 'ERROR: [youtube] abc: Video unavailable' >&2; exit 1", unavailable},
        {"echo 'ERROR: Private video. Sign in if granted access' >&2; exit 1", unavailable},
        {"echo 'ERROR: Private video' >&2; for i in $(seq 300); do echo \"[download] line $i\"; done; exit 1",
         unavailable},
        {"echo 'ERROR: this video is age-restricted' >&2; exit 1", restricted},
        {"echo 'ERROR: Sign in to confirm your age' >&2; exit 1", restricted},
        {"echo 'ERROR: The read operation timed out (timeout)' >&2; exit 1", network},
        {"echo 'ERROR: network trouble while reading the format list' >&2; exit 1", network},
        {"echo 'ERROR: Requested format is not available' >&2; exit 1", quality},
        {"echo 'ERROR: no such quality' >&2; exit 2", quality},
        {"echo 'ERROR: [Errno 28] No space left on device' >&2; exit 1", storage},
        {"echo 'ERROR: disk full' >&2; exit 1", storage},
        {"echo 'ERROR: [Errno 13] Permission denied' >&2; exit 1", permission},
        {"echo 'ERROR: Network is unreachable' >&2; exit 1", failed + " (yt-dlp: Network is unreachable)"},
        {"echo 'WARNING: slow' >&2; echo 'ERROR: [generic] x: Unsupported URL: http://x' >&2; exit 2",
         unexpected + " (yt-dlp: [generic] x: Unsupported URL: http://x)"},
        {"exit 1", failed},
        {"exit 2", unexpected},
        {"kill -9 $$", unexpected},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].body.toStdString());
        FakeYtDlp tool(scratch(QString("error%1").arg(i)), cases[i].body);
        YouTubeDownloadYTDLPVM downloader(settings.get(), scheduler);
        runToEnd(downloader, DownloadType::video);

        EXPECT_TRUE(downloader.hasError());
        EXPECT_EQ(downloader.errorMessage(), cases[i].message);
        EXPECT_EQ(downloader.downloadedFileURL(), std::nullopt);
    }
}

TEST_F(YouTubeDownload, RefusesToStartWithoutALinkFolderOrToolsAndRunsNothing)
{
    struct Case {
        const char* name;
        QString link;
        // Runs after the fake tool is set up and before the downloader exists, so it can take away
        // what the download needs.
        std::function<void()> arrange;
        QString message;
    };
    // Holds ffmpeg but no yt-dlp, so the search for ffmpeg succeeds and the missing downloader is
    // what gets reported.
    const QString onlyFFmpeg = scratch("only-ffmpeg");
    QFile::link("/usr/bin/ffmpeg", onlyFFmpeg + "/ffmpeg");
    const QString nothing = scratch("nothing");
    const QString broken = scratch("broken");
    QFile script(broken + "/yt-dlp");
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The file exists and is executable, so a search finds it, but the system cannot start it
    // because its interpreter is absent. That reaches the start failure instead of the not-found
    // messages.
    script.write("#!/nonexistent/interpreter\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    QFile::link("/usr/bin/ffmpeg", broken + "/ffmpeg");

    // Lives outside the lambdas because PATH must stay replaced after arrange returns, until the
    // download has been refused.
    std::unique_ptr<ScopedPath> path;
    const QString link = "https://videos.test/v";
    const Case cases[] = {
        {"an option in place of a link", "--exec=touch X", [] {}, linkMessage},
        {"an output option", "-o ../x", [] {}, linkMessage},
        {"a local file", "file:///etc/passwd", [] {}, linkMessage},
        {"an empty link", "", [] {}, linkMessage},
        {"a web address without host", "http:///watch", [] {}, linkMessage},
        {"no save folder", link,
         [&] {
             QDir(saveFolder).removeRecursively();
             settings->load();
         },
         "No valid save path."},
        {"no ffmpeg", link, [&] { path = std::make_unique<ScopedPath>(nothing); }, "ffmpeg not found in bundle."},
        {"no system yt-dlp", link, [&] { path = std::make_unique<ScopedPath>(onlyFFmpeg); }, installMessage},
        {"no built-in yt-dlp", link,
         [&] {
             path = std::make_unique<ScopedPath>(onlyFFmpeg);
             settings->setUseSystemInstalledTools(false);
         },
         "yt-dlp not found in bundle."},
        {"a tool that cannot start", link, [&] { path = std::make_unique<ScopedPath>(broken); },
         "Failed to start downloading."},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        FakeYtDlp tool(scratch(QString("refused%1").arg(i)), "touch \"$dir/ran\"");
        c.arrange();
        YouTubeDownloadYTDLPVM downloader(settings.get(), scheduler);
        QList<bool> downloading;
        // The signal may come without a change of this flag, so only changes are recorded.
        QObject::connect(&downloader, &YouTubeDownloadYTDLPVM::stateChanged, [&] {
            if (downloading.isEmpty() || downloading.last() != downloader.isDownloading())
                downloading.append(downloader.isDownloading());
        });
        downloader.download(c.link, DownloadType::video);
        ASSERT_TRUE(MediaTools::waitUntil([&] { return downloader.hasError(); }));

        EXPECT_EQ(downloader.errorMessage(), c.message);
        // Even a refused download must be seen to start and then end, so that a view bound to the
        // flag leaves its busy state.
        EXPECT_EQ(downloading, (QList<bool>{true, false}));
        EXPECT_EQ(tool.runCount(), 0);
        EXPECT_FALSE(QFileInfo::exists("X"));
        // Must happen before the next case. Assigning a new ScopedPath over a living one would
        // build the new one first, and the old one's destructor would then overwrite the new PATH.
        path.reset();
        // Undoes the cases that removed the save folder or switched to built-in tools.
        QDir().mkpath(saveFolder);
        settings->setAudioSavePath(QUrl::fromLocalFile(saveFolder));
        settings->setUseSystemInstalledTools(true);
    }
}

TEST_F(YouTubeDownload, StoppingTerminatesTheToolThenKillsItAfterTheGracePeriod)
{
    struct Case {
        const char* name;
        const char* body;
        bool ignoresTerminate;
    };
    // exec keeps the process id that echo wrote, so the pid is that of sleep itself. An ignored
    // TERM stays ignored across exec, so the second tool can only be ended by a kill. $dir/.. is
    // the save folder, which keeps the pid file out of the run's own folder.
    const Case cases[] = {
        {"a tool that ends when asked", "echo $$ > \"$dir/../pid\"; exec sleep 60", false},
        {"a tool that ignores the request", "trap '' TERM; echo $$ > \"$dir/../pid\"; exec sleep 60", true},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        // A pid left by the previous case would satisfy the wait below before the new tool has
        // started.
        QFile::remove(saveFolder + "/pid");
        FakeYtDlp tool(scratch(QString("stop%1").arg(i)), c.body);
        YouTubeDownloadYTDLPVM downloader(settings.get(), scheduler);
        downloader.download("https://videos.test/v", DownloadType::video);
        QFile pidFile(saveFolder + "/pid");
        // The shell creates the file before echo fills it, so existence alone is not enough.
        ASSERT_TRUE(MediaTools::waitUntil([&] { return pidFile.exists() && pidFile.size() > 0; }));
        ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
        const qint64 pid = pidFile.readAll().trimmed().toLongLong();

        downloader.stop();
        // The state changes at once, while the process may still be running.
        EXPECT_FALSE(downloader.isDownloading());
        if (c.ignoresTerminate) {
            // One millisecond short of the 3000 ms grace period the tool must still be there; the
            // next millisecond brings the kill.
            scheduler.advance(2999ms);
            EXPECT_TRUE(processAlive(pid));
            scheduler.advance(1ms);
        }
        // Waits in real time, since the fake clock does not govern when a signalled process ends
        // and is reaped.
        EXPECT_TRUE(MediaTools::waitUntil([&] { return !processAlive(pid); }));
        EXPECT_FALSE(downloader.hasError());
        EXPECT_EQ(downloader.downloadedFileURL(), std::nullopt);
        // The first case never moves the clock, so this gives the next one a new folder name.
        scheduler.advance(1ms);
    }
}

// take returns the lines completed so far and keeps the remainder for the next read; finish hands
// over what never got a line end.
TEST(OutputLineReader, DecodesWholeLinesWhateverTheReadsCut)
{
    struct Case {
        const char* name;
        std::vector<QByteArray> reads;
        QStringList lines;
        QStringList rest;
    };
    // In the first row é is the bytes C3 A9 and 日 is E6 97 A5, each cut by a read, so decoding has
    // to wait for the whole line. Empty lines vanish, which is how CR LF counts once and "two\n\n"
    // yields a single line. Invalid bytes cost only their own line.
    const Case cases[] = {
        {"a character split between reads", {"Destination: Caf\xc3", "\xa9 \xe6\x97", "\xa5.m4a\n"}, {"Destination: Café 日.m4a"}, {}},
        {"progress redraws end in a carriage return", {"[download]  1.0%\r[download]  2.", "5%\r"},
         {"[download]  1.0%", "[download]  2.5%"}, {}},
        {"CR LF is one line end", {"one\r\n", "two\n\n"}, {"one", "two"}, {}},
        {"an unfinished line waits for the end", {"[ExtractAudio] Destination: a.m4a"}, {}, {"[ExtractAudio] Destination: a.m4a"}},
        {"a line that is not UTF-8 is dropped", {"ok\n\xff\xfe bad\nnext\n"}, {"ok", "next"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OutputLineReader reader;
        QStringList lines;
        for (const QByteArray& read : c.reads)
            lines += reader.take(read);
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(reader.finish(), c.rest);
    }
}

} // namespace
