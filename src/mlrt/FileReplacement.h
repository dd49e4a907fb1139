#pragma once

#include "Result.h"

#include <string>
#include <string_view>

namespace mlrt {

// A file replaced whole or not at all. The new content goes to a side file with an unpredictable name in
// the destination's folder, created exclusively and never through a link, and is synced and renamed over
// the destination on commit. A replacement dropped before its commit removes its side file.
class FileReplacement {
public:
    // Checks the destination as checkReplaceable does, then creates the side file.
    static Result<FileReplacement> begin(const std::string& destination);

    FileReplacement(FileReplacement&& other) noexcept;
    FileReplacement& operator=(FileReplacement&&) = delete;
    ~FileReplacement();

    // For writers that open a file by name: the side file, which they may truncate and fill.
    const std::string& sidePath() const { return m_side; }
    int descriptor() const { return m_descriptor; }
    Status write(std::string_view bytes);
    // Syncs the side file, gives it the replaced file's permissions and renames it over the destination.
    Status commit();

private:
    FileReplacement(std::string destination, std::string side, int descriptor);
    Error failure(const std::string& cause) const;

    std::string m_destination;
    std::string m_side;
    int m_descriptor = -1;
};

// Whether `destination` can be replaced, checked before long work: its folder exists and is writable, and
// the destination is absent or a regular file (a folder, device, FIFO or socket is refused, never opened).
Status checkReplaceable(const std::string& destination);

// Replaces `destination` with `bytes`.
Status replaceFile(const std::string& destination, std::string_view bytes);

}
