/*
 * Reads through mlrt's capped reader and translates its failures: a missing file keeps its own
 * error kind, every other failure is reported as corrupt, and both carry the path.
 */
#include "CappedFile.h"

#include <mlrt/RegularFile.h>

namespace marlowave {

Result<std::string> CappedFile::read(const std::string& path, std::uintmax_t maxBytes)
{
    mlrt::Result<std::string> bytes = mlrt::RegularFile::read(path, maxBytes);
    if (!bytes)
        return Error{bytes.error().code == mlrt::Error::Code::fileNotFound ? Error::Kind::fileNoSuchFile
                                                                          : Error::Kind::fileReadCorruptFile,
                     bytes.error().message, 0, path};
    return std::move(bytes.value());
}

}
