#include "CappedFile.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace marlowave {

Result<std::string> CappedFile::read(const std::string& path, std::uintmax_t maxBytes)
{
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error)
        return Error{Error::Kind::fileNoSuchFile, "Could not read " + path + ": " + error.message(), 0, path};
    if (size > maxBytes) {
        return Error{Error::Kind::fileReadCorruptFile,
                     path + " is " + std::to_string(size) + " bytes, more than the " + std::to_string(maxBytes) + " allowed",
                     0, path};
    }
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof())
        return Error{Error::Kind::fileReadCorruptFile, "Could not read " + path, 0, path};
    if (bytes.size() > maxBytes)
        return Error{Error::Kind::fileReadCorruptFile, path + " grew beyond the size allowed", 0, path};
    return bytes;
}

}
