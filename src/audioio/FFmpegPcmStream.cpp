/*
 * Runs ffmpeg as a child process and turns its output into sample blocks. Two pipes join them: one
 * carries raw samples, the other the messages a failure is explained with. The parent spawns the
 * child, gives up its own write ends, reads both pipes until they close and only then collects the
 * exit status. The callback therefore runs on the calling thread, and may have received samples
 * before a failure is returned.
 */
#include "FFmpegPcmStream.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

extern char** environ;

namespace audioio {

namespace {

std::string seconds(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", value);
    return text;
}

std::vector<std::string> arguments(const std::string& ffmpegPath, const std::string& mediaPath, int sampleRate,
                                   const FFmpegPcmStream::Range& range)
{
    std::vector<std::string> args{ffmpegPath, "-nostdin", "-hide_banner", "-v", "error"};
    // Placed before -i, -ss and -t apply to the input: ffmpeg seeks there and reads only that
    // long.
    if (range.startSeconds > 0)
        args.insert(args.end(), {"-ss", seconds(range.startSeconds)});
    if (range.seconds)
        args.insert(args.end(), {"-t", seconds(*range.seconds)});
    // "file:" keeps a name that looks like a protocol or an option a plain file.
    args.insert(args.end(), {"-i", "file:" + mediaPath, "-map", "0:a:0", "-vn", "-ac", "1", "-ar",
                             std::to_string(sampleRate), "-f", "s16le", "pipe:1"});
    return args;
}

struct Pipe {
    int read = -1;
    int write = -1;
    bool open()
    {
        int ends[2];
        // Close-on-exec keeps these ends out of children that other threads spawn meanwhile; a
        // stray copy of a write end would hold back the end of file drain() waits for.
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return false;
        read = ends[0];
        write = ends[1];
        return true;
    }
    static void close(int& fd)
    {
        if (fd >= 0)
            ::close(std::exchange(fd, -1));
    }
    ~Pipe()
    {
        close(read);
        close(write);
    }
};

// The reason ffmpeg gave, as a person reads it.
AudioError failure(const std::string& mediaPath, const std::string& standardError)
{
    if (standardError.find("matches no streams") != std::string::npos)
        return AudioError("The media has no audio track.");
    // Trailing line breaks go first, or the last line would come out empty: "a\nb\n" gives "b".
    std::string last = standardError;
    while (!last.empty() && (last.back() == '\n' || last.back() == '\r'))
        last.pop_back();
    if (const auto cut = last.rfind('\n'); cut != std::string::npos)
        last = last.substr(cut + 1);
    return AudioError::unreadable(mediaPath, last.empty() ? "ffmpeg could not decode it" : last);
}

// Reads both of the child's outputs until they close, so neither fills and stalls it.
void drain(int out, int err, const FFmpegPcmStream::Samples& samples, std::string& standardError)
{
    std::array<char, 1 << 16> buffer{};
    std::vector<std::int16_t> block;
    // A read may stop inside a sample: 5 bytes give 2 samples and leave 1 byte here for the next
    // read.
    std::string carry;
    pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
    int openCount = 2;
    while (openCount > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        for (pollfd& fd : fds) {
            // A closed pipe may show as a hangup without readable data, so that too leads to a
            // read, which then returns 0.
            if (fd.fd < 0 || !(fd.revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t got = ::read(fd.fd, buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                // poll() skips a negative descriptor, so the other pipe can go on alone.
                fd.fd = -1;
                --openCount;
                continue;
            }
            if (fd.fd == err) {
                standardError.append(buffer.data(), std::size_t(got));
                continue;
            }
            carry.append(buffer.data(), std::size_t(got));
            const std::size_t whole = carry.size() / 2;
            block.resize(whole);
            std::memcpy(block.data(), carry.data(), whole * 2);
            carry.erase(0, whole * 2);
            samples(block.data(), whole);
        }
    }
}

} // namespace

std::optional<AudioError> FFmpegPcmStream::run(const std::string& ffmpegPath, const std::string& mediaPath,
                                                int sampleRate, const Range& range, const Samples& samples)
{
    Pipe out;
    Pipe err;
    if (!out.open() || !err.open())
        return AudioError(std::string("Cannot start ffmpeg: ") + std::strerror(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out.write, 1);
    posix_spawn_file_actions_adddup2(&actions, err.write, 2);
    // argv points into these strings, so they must stay alive and unchanged through the spawn.
    const std::vector<std::string> args = arguments(ffmpegPath, mediaPath, sampleRate, range);
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    // Returns the error number itself rather than setting errno, and takes the path as given
    // without searching PATH.
    const int spawned = posix_spawn(&child, ffmpegPath.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return AudioError("Cannot start ffmpeg at " + ffmpegPath + ": " + std::strerror(spawned));
    // While the parent holds a write end, its reads do not reach end of file and drain() would not
    // return.
    Pipe::close(out.write);
    Pipe::close(err.write);
    std::string standardError;
    drain(out.read, err.read, samples, standardError);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return std::nullopt;
    return failure(mediaPath, standardError);
}

} // namespace audioio
