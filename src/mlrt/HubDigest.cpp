/*
 * Picks the digest a hub file must have from its tree entry, and checks files on disk against it.
 * of and listed build a HubDigest or refuse with noDigest; verify hashes the file with the
 * algorithm that kind names and compares the hex text. keepsInPlace builds on verify to decide
 * whether an existing file may stay.
 */
#include "HubDigest.h"

#include "FileDigest.h"

#include <filesystem>

namespace mlrt {
namespace {

bool isHex(const std::optional<std::string>& text, std::size_t length)
{
    // Upper-case digits fail here, because verify compares the text exactly.
    return text && text->size() == length && text->find_first_not_of("0123456789abcdef") == std::string::npos;
}

Error unverifiable(const std::string& path, const std::string& why)
{
    return Error{Error::Code::noDigest, "Could not check " + path + ": " + why};
}

Result<std::string> digestOf(HubDigest::Kind kind, const std::string& file)
{
    if (kind == HubDigest::Kind::sha256)
        return sha256OfFile(file);
    return kind == HubDigest::Kind::sha1 ? sha1OfFile(file) : gitBlobHashOfFile(file);
}

}

Result<HubDigest> HubDigest::of(const HubTreeEntry& entry, const std::string& source)
{
    // An LFS entry with a missing or malformed SHA-256 matches neither case and is refused; it
    // does not fall back to its oid.
    if (entry.lfs && isHex(entry.lfs->oid, 64))
        return HubDigest{Kind::sha256, *entry.lfs->oid, source};
    if (!entry.lfs && isHex(entry.oid, 40))
        return HubDigest{Kind::gitBlob, *entry.oid, source};
    return unverifiable(entry.path, source + " gives no digest for it");
}

Result<HubDigest> HubDigest::listed(const Result<std::vector<HubTreeEntry>>& listing, const std::string& path,
                                    const std::string& source)
{
    if (!listing)
        return unverifiable(path, source + " could not be read (" + listing.error().message + "); try again");
    // The type is compared as well, so a directory at that path is not taken for the file.
    for (const HubTreeEntry& entry : listing.value())
        if (entry.type == "file" && entry.path == path)
            return of(entry, source);
    return unverifiable(path, source + " gives no digest for it");
}

Status HubDigest::verify(const std::string& file, const std::string& name) const
{
    const Result<std::string> actual = digestOf(kind, file);
    if (!actual)
        return actual.error();
    if (actual.value() == hex)
        return {};
    return Error{Error::Code::digestMismatch, std::string(kind == Kind::gitBlob ? "Git blob hash" : "Checksum") + " mismatch for " +
                                                  name + ": got " + actual.value() + ", expected " + hex + " (" + source + ")"};
}

Result<bool> HubDigest::keepsInPlace(const std::string& file, std::int64_t size) const
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error))
        return false;
    // A file of another size cannot match, so it is not read.
    if (std::filesystem::file_size(file, error) == std::uintmax_t(size) && !error) {
        const Status matches = verify(file, file);
        if (matches)
            return true;
        // Any other error means the file could not be checked, not that it is wrong, so it is
        // reported and the file stays.
        if (matches.error().code != Error::Code::digestMismatch)
            return matches.error();
    }
    if (!std::filesystem::remove(file, error))
        return Error{Error::Code::ioFailed, "Could not remove " + file + ", which does not match its digest: " + error.message()};
    return false;
}

}
