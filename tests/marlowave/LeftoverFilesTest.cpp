/*
 * Checks which sample files are cleaned up as leftovers and which are kept. The first test lays
 * out files differing in name, age and lock, starts real tools on them, and looks at what is left.
 * The second keeps a source alive in this process and calls the cleanup directly. Both redirect
 * the XDG folders first, so the cleanup works on temporary folders.
 */
#include "ScopedEnvironment.h"
#include "TempFolder.h"

#include "marlowave/AudioWAV.h"
#include "marlowave/StreamingAudioSourceFactory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace marlowave;
namespace fs = std::filesystem;

namespace {

// An old file is dated five minutes back, so a test need not wait for it to age.
void writeFile(const fs::path& path, bool old)
{
    std::ofstream(path) << "samples";
    if (old)
        fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::minutes(5));
}

// Another process that holds a file as a running diarisation does, until it is killed.
class LockHolder {
public:
    // The parent blocks in read() until the child reports 'y' or 'n', so locked() is settled when
    // the constructor returns. A failed pipe leaves it false.
    explicit LockHolder(const fs::path& path)
    {
        int ready[2];
        if (pipe(ready) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            // Opened after the fork, so the lock belongs to the child alone and the kernel drops
            // it when the child is killed.
            const int fd = ::open(path.c_str(), O_RDONLY);
            const char done = fd >= 0 && flock(fd, LOCK_SH) == 0 ? 'y' : 'n';
            (void)!write(ready[1], &done, 1);
            pause();
            _exit(0);
        }
        char done = 'n';
        m_locked = read(ready[0], &done, 1) == 1 && done == 'y';
        close(ready[0]);
        close(ready[1]);
    }
    ~LockHolder() { kill(); }
    bool locked() const { return m_locked; }
    void kill()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGKILL);
        // Waiting guarantees the process is gone, and its lock with it, before kill() returns.
        // Clearing m_pid then makes the destructor's second call harmless.
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    bool m_locked = false;
};

// The exit status is not checked by the tests. The tools get no arguments, and just their start
// matters here.
int runTool(const std::string& tool)
{
    return std::system((tool + " >/dev/null 2>&1").c_str());
}

// A tool's start removes the sample files of killed runs from both private folders, and nothing else:
// not a file a live process holds, not one written a moment ago, not one named otherwise.
TEST(LeftoverFiles, AToolsStartRemovesTheSampleFilesOfKilledRunsOnly)
{
    TempFolder folder;
    const fs::path runtime = folder.path() / "runtime";
    const fs::path cache = folder.path() / "cache";
    fs::create_directories(runtime);
    fs::create_directories(cache / "Marlowave");
    ScopedEnvironment environment{{"XDG_RUNTIME_DIR", runtime.string()}, {"XDG_CACHE_HOME", cache.string()}};
    // The first two rows meet every condition for removal, one in each folder. Each later row
    // breaks one: 3 is locked, 4 is fresh, recording.raw has another name, and 5 has another
    // extension.
    const struct {
        fs::path path;
        bool old;
        bool held;
        bool removed;
    } files[] = {
        {runtime / "marlowave-streaming-1.raw", true, false, true},
        {cache / "Marlowave/marlowave-streaming-2.raw", true, false, true},
        {runtime / "marlowave-streaming-3.raw", true, true, false},
        {runtime / "marlowave-streaming-4.raw", false, false, false},
        {runtime / "recording.raw", true, false, false},
        {runtime / "marlowave-streaming-5.wav", true, false, false},
    };
    std::vector<std::unique_ptr<LockHolder>> holders;
    for (const auto& file : files) {
        writeFile(file.path, file.old);
        if (file.held) {
            holders.push_back(std::make_unique<LockHolder>(file.path));
            // Without a confirmed lock, the expectation that file 3 survives would test nothing.
            ASSERT_TRUE(holders.back()->locked());
        }
    }

    // The first tool already removes files 1 and 2, so the second run mainly shows that the other
    // four survive again.
    for (const char* tool : {MARLOWAVE_VAD, MARLOWAVE_FETCH}) {
        SCOPED_TRACE(tool);
        runTool(tool);
        for (const auto& file : files)
            EXPECT_EQ(fs::exists(file.path), !file.removed) << file.path;
    }
    // Destroying the holders kills them and waits. File 3 is then both old and unlocked, so the
    // next start removes it.
    holders.clear();
    runTool(MARLOWAVE_ASR);
    EXPECT_FALSE(fs::exists(runtime / "marlowave-streaming-3.raw")) << "its holder was killed";
}

// A source keeps its file locked for as long as it lives, so another start never takes it for a leftover.
TEST(LeftoverFiles, ALiveSourcesSampleFileIsKept)
{
    TempFolder folder;
    ScopedEnvironment environment{{"XDG_RUNTIME_DIR", folder.path().string()}};
    const std::vector<float> samples(16000, 0.25f);
    auto wav = AudioWAV::makeWavData(samples, 16000);
    ASSERT_TRUE(wav);
    const fs::path input = folder.path() / "input.wav";
    std::ofstream(input, std::ios::binary).write(reinterpret_cast<const char*>(wav->data()), std::streamsize(wav->size()));

    auto made = StreamingAudioSourceFactory().makeDiskBackedSource(input.string(), 16000);
    ASSERT_TRUE(made) << made.error().message;
    const fs::path sampleFile = made->source->filePath();
    ASSERT_TRUE(fs::exists(sampleFile));
    // Made old on purpose, so that its age no longer protects it and the lock has to.
    fs::last_write_time(sampleFile, fs::file_time_type::clock::now() - std::chrono::minutes(5));
    EXPECT_EQ(StreamingAudioSourceFactory::removeLeftovers(), 0);
    EXPECT_TRUE(fs::exists(sampleFile));
    EXPECT_EQ(made->source->sampleCount(), 16000);
    made->source.reset();
    EXPECT_FALSE(fs::exists(sampleFile));
}

}
