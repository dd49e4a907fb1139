/*
 * Replaces a file through a side file in the same folder. The flow is begin, then one or more
 * writes, then a single commit; the object owns the descriptor and the side file until the commit,
 * and its destructor cleans up whatever is left. Failures come back as errors that name the
 * destination, not the side file.
 */
#include "FileReplacement.h"

#include "FileKind.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <optional>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mlrt {

namespace {

Error cannotWrite(const std::string& destination, const std::string& cause)
{
    return Error{Error::Code::ioFailed, "Cannot write " + destination + ": " + cause};
}

std::string folderOf(const std::string& destination)
{
    const std::filesystem::path folder = std::filesystem::path(destination).parent_path();
    // A bare name such as "out.bin" has no parent path, so the current folder stands in.
    return folder.empty() ? "." : folder.string();
}

// The destination's own state: absent, or a regular file whose permissions the replacement keeps.
Result<std::optional<mode_t>> destinationMode(const std::string& destination)
{
    struct stat status {};
    if (::stat(destination.c_str(), &status) != 0) {
        // A missing destination is a success with an empty mode, which tells begin to leave the
        // new file's default permissions alone.
        if (errno == ENOENT)
            return std::optional<mode_t>();
        return cannotWrite(destination, std::strerror(errno));
    }
    if (!S_ISREG(status.st_mode))
        return cannotWrite(destination, std::string("it is ") + fileKindName(status.st_mode) + ", not a regular file");
    // Keeps the permission, set-id and sticky bits and drops the file type bits.
    return std::optional<mode_t>(status.st_mode & 07777);
}

std::string randomSuffix()
{
    unsigned long long value = 0;
    // Repeats until all eight bytes are filled, as a signal can interrupt the call.
    while (::getrandom(&value, sizeof value, 0) != ssize_t(sizeof value)) {
    }
    // Sixteen hex digits and the terminator. Zero padding keeps the length fixed: 255 gives
    // fourteen zeros and "ff".
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", value);
    return text;
}

}

Status checkReplaceable(const std::string& destination)
{
    const std::string folder = folderOf(destination);
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0)
        return cannotWrite(destination, errno == ENOENT ? "the folder " + folder + " does not exist"
                                                        : "cannot reach the folder " + folder + ": " + std::strerror(errno));
    if (!S_ISDIR(status.st_mode))
        return cannotWrite(destination, folder + " is not a folder");
    // Creating and renaming entries needs both write and search permission on the folder.
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return cannotWrite(destination, "cannot write in the folder " + folder + ": " + std::strerror(errno));
    const Result<std::optional<mode_t>> mode = destinationMode(destination);
    if (!mode)
        return mode.error();
    return {};
}

Result<FileReplacement> FileReplacement::begin(const std::string& destination)
{
    if (Status usable = checkReplaceable(destination); !usable)
        return usable.error();
    const Result<std::optional<mode_t>> mode = destinationMode(destination);
    if (!mode)
        return mode.error();
    const std::string prefix = destination + ".partial-";
    // Only a name that is already taken leads to another try; other errors end the loop at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string side = prefix + randomSuffix();
        // O_EXCL makes the call fail on an existing name instead of opening it. The mode 0666 is
        // narrowed by the process's umask.
        const int descriptor = ::open(side.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (descriptor < 0 && errno == EEXIST)
            continue;
        if (descriptor < 0)
            return cannotWrite(destination, "cannot create a file in " + folderOf(destination) + ": " + std::strerror(errno));
        // Ownership passes to the object before the permissions are set, so a failing fchmod still
        // closes and removes the side file.
        FileReplacement replacement(destination, std::move(side), descriptor);
        if (mode.value() && ::fchmod(descriptor, *mode.value()) != 0)
            return replacement.failure(std::strerror(errno));
        return replacement;
    }
    return cannotWrite(destination, "no free name for a file beside it");
}

FileReplacement::FileReplacement(std::string destination, std::string side, int descriptor)
    : m_destination(std::move(destination)), m_side(std::move(side)), m_descriptor(descriptor)
{
}

FileReplacement::FileReplacement(FileReplacement&& other) noexcept
    : m_destination(std::move(other.m_destination)), m_side(std::move(other.m_side)), m_descriptor(other.m_descriptor)
{
    // The emptied source must not close the descriptor or unlink the side file that now belong to
    // the new object.
    other.m_side.clear();
    other.m_descriptor = -1;
}

FileReplacement::~FileReplacement()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    if (!m_side.empty())
        ::unlink(m_side.c_str());
}

Error FileReplacement::failure(const std::string& cause) const
{
    return cannotWrite(m_destination, cause);
}

Status FileReplacement::write(std::string_view bytes)
{
    // One call may take only part of the data: if 4 of 10 bytes are written, the next round starts
    // at the fifth. An empty input succeeds without a call.
    while (!bytes.empty()) {
        const ssize_t count = ::write(m_descriptor, bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR)
            continue;
        // A zero count sets no errno, so it is reported as a full disk rather than looping
        // forever.
        if (count <= 0)
            return failure(std::strerror(count < 0 ? errno : ENOSPC));
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    return {};
}

Status FileReplacement::commit()
{
    // Synced before the rename, so the destination's name does not come to stand for content that
    // has not reached the disk.
    if (::fsync(m_descriptor) != 0)
        return failure(std::strerror(errno));
    const int closed = ::close(m_descriptor);
    // Cleared even when close fails, so the destructor does not close the same number again.
    m_descriptor = -1;
    if (closed != 0)
        return failure(std::strerror(errno));
    // Checked again at the last moment: what took the destination's place meanwhile is not replaced.
    if (const Result<std::optional<mode_t>> mode = destinationMode(m_destination); !mode)
        return mode.error();
    if (::rename(m_side.c_str(), m_destination.c_str()) != 0)
        return failure(std::strerror(errno));
    // After the rename the side name is gone; clearing it keeps the destructor from unlinking.
    m_side.clear();
    return {};
}

Status replaceFile(const std::string& destination, std::string_view bytes)
{
    Result<FileReplacement> replacement = FileReplacement::begin(destination);
    if (!replacement)
        return replacement.error();
    // An early return destroys the replacement, which removes the side file and leaves the
    // destination as it was.
    if (Status written = replacement.value().write(bytes); !written)
        return written;
    return replacement.value().commit();
}

}
