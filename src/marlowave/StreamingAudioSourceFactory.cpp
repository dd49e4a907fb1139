/*
 * Converts an audio file to mono samples at a requested rate, writes them as raw floats to a
 * temporary file and opens that file as a sample source. makeDiskBackedSource wraps make, which
 * does the work in blocks so that long recordings need not fit in memory. A guard owns the file
 * until the source is opened. removeLeftovers finds files of earlier runs by folder, prefix and
 * suffix, so those must stay in step with the name built in make.
 */
#include "StreamingAudioSourceFactory.h"

#include "LeftoverFiles.h"
#include "MonoStreamConverter.h"
#include "NumberText.h"

#include <audioio/AudioFile.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/random.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace marlowave {
namespace {

Error failure(const std::string& message)
{
    return Error{Error::Kind::streamingAudio, "Processing failed: " + message};
}

// Gives the temporary file a name that is very unlikely to be in use already.
std::string randomUuid()
{
    unsigned char bytes[16] = {};
    // Without random bytes the clock fills the first part and the rest stays zero. The exclusive
    // open in make still refuses a name that exists.
    if (getrandom(bytes, sizeof bytes, 0) != sizeof bytes) {
        const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
        std::memcpy(bytes, &now, sizeof now);
    }
    // Sets the version 4 and variant bits of a random UUID: a byte of 0xAB at index 6 becomes
    // 0x4B.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
    char text[37];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", bytes[0],
                  bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
                  bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

// $XDG_RUNTIME_DIR when it names a folder, else nothing.
fs::path runtimeFolder()
{
    std::error_code error;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime && *runtime && fs::is_directory(runtime, error) ? fs::path(runtime) : fs::path();
}

fs::path cacheFolder()
{
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    // An empty cache variable counts as unset. Without a home folder either, the base is
    // /tmp/.cache.
    const fs::path base = cache && *cache ? fs::path(cache) : fs::path(home ? home : "/tmp") / ".cache";
    return base / "Marlowave";
}

// A write may take only part of the data, so the loop advances by what was written and goes on; an
// interrupted call is repeated. An empty vector writes nothing.
Status writeAll(int fd, const std::vector<float>& samples)
{
    const char* data = reinterpret_cast<const char*>(samples.data());
    size_t left = samples.size() * sizeof(float);
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return failure(std::string("Could not write samples: ") + std::strerror(errno));
        data += written;
        left -= static_cast<size_t>(written);
    }
    return std::nullopt;
}

// Removes the temporary file unless a source has taken charge of it.
struct FileGuard {
    std::string path;
    int fd = -1;
    // Runs on every early return of make. A negative descriptor or an empty path means that this
    // part has nothing to clean up.
    ~FileGuard()
    {
        if (fd >= 0)
            ::close(fd);
        if (!path.empty())
            ::unlink(path.c_str());
    }
};

}

StreamingAudioSourceFactory::StreamingAudioSourceFactory() : m_logger("StreamingAudioSourceFactory")
{
}

// Prefers the session's runtime folder and creates the cache folder only when there is none.
Result<std::string> StreamingAudioSourceFactory::privateFolder()
{
    if (const fs::path runtime = runtimeFolder(); !runtime.empty())
        return runtime.string();
    const fs::path folder = cacheFolder();
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        return failure("Could not create " + folder.string() + ": " + error.message());
    // Limits the folder to its owner. An error is ignored here, and the file itself is created
    // with mode 0600.
    fs::permissions(folder, fs::perms::owner_all, error);
    return folder.string();
}

int StreamingAudioSourceFactory::removeLeftovers()
{
    int removed = 0;
    // Both places are searched, because the runtime folder may have been absent in an earlier run
    // and present now.
    for (const fs::path& folder : {runtimeFolder(), cacheFolder()})
        if (!folder.empty())
            removed += LeftoverFiles::remove(folder.string(), "marlowave-streaming-", ".raw");
    return removed;
}

Result<StreamingAudioSourceFactory::Made> StreamingAudioSourceFactory::makeDiskBackedSource(const std::string& path,
                                                                                            int sampleRate) const
{
    auto made = make(path, sampleRate);
    // Errors that already have the streaming kind pass unchanged; others, such as a file that
    // cannot be opened, are logged and rewrapped, so callers see a single kind.
    if (!made && made.error().kind != Error::Kind::streamingAudio) {
        const std::string text = "Streaming audio source creation failed: " + made.error().description();
        m_logger.error(text);
        return failure(text);
    }
    return made;
}

Result<StreamingAudioSourceFactory::Made> StreamingAudioSourceFactory::make(const std::string& path, int sampleRate) const
{
    const auto start = std::chrono::steady_clock::now();
    auto file = audioio::AudioFile::open(path);
    if (!file)
        return Error{Error::Kind::audioConversion, file.error().message()};
    auto folder = privateFolder();
    if (!folder)
        return folder.error();
    // Declared before the file is created, so every return from here on closes and removes it.
    FileGuard temporary;
    temporary.path = folder.value() + "/marlowave-streaming-" + randomUuid() + ".raw";
    // O_EXCL makes the call fail rather than open an existing file or follow a link at that name.
    temporary.fd = ::open(temporary.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (temporary.fd < 0) {
        // The file was not created by this call, so the guard must not unlink whatever has that
        // name.
        temporary.path.clear();
        return failure("Failed to create temporary audio buffer at " + folder.value());
    }
    // Locked before the first sample is written, so the file is never being filled without its
    // lock.
    if (!LeftoverFiles::lock(temporary.fd))
        return failure("Failed to lock the temporary audio buffer at " + folder.value());
    const int channels = file->channelCount();
    auto converter = MonoStreamConverter::make(file->sampleRate(), channels, sampleRate,
                                               MonoStreamConverter::Method::highQuality, file->frameCount());
    if (!converter)
        return failure("Unsupported audio format " + shortestDecimal(file->sampleRate()) + " Hz, " +
                       std::to_string(channels) + " ch; failed to create converter");
    m_logger.debug("Streaming conversion " + shortestDecimal(file->sampleRate()) + "Hz×" + std::to_string(channels) +
                   "ch → " + shortestDecimal(sampleRate) + "Hz×1ch");
    // One block has room for blockFrames frames of all channels; the buffer is reused for every
    // read.
    std::vector<float> frames(static_cast<size_t>(blockFrames * channels));
    std::vector<float> out;
    std::int64_t total = 0;
    for (bool more = true; more;) {
        out.clear();
        auto read = file->read(frames.data(), blockFrames);
        if (!read)
            return failure("Failed while reading audio: " + read.error().message());
        // A block that is not full marks the end. If the length is an exact multiple of
        // blockFrames, one more read returns 0 frames and ends the loop.
        more = read.value() == blockFrames;
        Status converted = converter->push(frames.data(), read.value(), out);
        // An empty Status is success, so finish runs once, after the last push succeeded, and adds
        // the converter's remaining samples to the same output.
        if (!converted && !more)
            converted = converter->finish(out);
        if (converted) {
            m_logger.error("Streaming conversion failed before file mapping: " + converted->description());
            return failure(converted->message);
        }
        if (auto failed = writeAll(temporary.fd, out))
            return failed.value();
        total += static_cast<std::int64_t>(out.size());
    }
    m_logger.debug("Streaming audio temp file size=" + std::to_string(total * 4) + " bytes");
    m_logger.debug("Streaming audio total samples=" + std::to_string(total));
    // The source locks the file before the writer lets go of it.
    std::string problem;
    auto source = DiskBackedAudioSampleSource::open(temporary.path, problem);
    // From here the guard no longer unlinks the file.
    temporary.path.clear();
    const int closed = ::close(temporary.fd);
    // Stops the guard from closing the descriptor a second time, when its number might already
    // belong to another file.
    temporary.fd = -1;
    if (closed != 0)
        return failure(std::string("Could not finish the sample file: ") + std::strerror(errno));
    if (!source)
        return failure(problem);
    // A differing count is only logged; the source's own count is the one callers will see.
    if (source->sampleCount() != total)
        m_logger.warning("Mapped sample count mismatch (reported=" + std::to_string(source->sampleCount()) +
                         ", tracked=" + std::to_string(total) + "); continuing");
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The elapsed seconds cover opening, conversion and mapping.
    return Made{source, elapsed};
}

}
