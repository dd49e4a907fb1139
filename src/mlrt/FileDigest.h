#pragma once

#include "Result.h"

#include <string>

namespace mlrt {

// Digests of a file's contents as lower-case hex, read in blocks.
Result<std::string> sha256OfFile(const std::string& path);
Result<std::string> sha1OfFile(const std::string& path);
// The hash git gives the file as a blob: the SHA-1 of "blob SIZE\0" and the contents.
Result<std::string> gitBlobHashOfFile(const std::string& path);

}
