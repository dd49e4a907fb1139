/*
 * Opens a zip of numpy arrays and returns them in a map by name. open walks the entries and hands
 * each .npy one to readArray, which asks NpyArray how much to fetch next: first the preamble, then
 * the whole header, then header and elements. One unreadable array fails the whole archive.
 */
#include "NpzArchive.h"

#include "NpyArray.h"
#include "ZipArchive.h"

namespace mlrt::NpzArchive {

namespace {

// An array needs its header and its elements: only those are inflated into memory, however large the
// entry says it is, and the rest only passes through for the CRC-32.
Result<StoredTensor> readArray(const ZipArchive& archive, const ZipArchive::Entry& entry, const std::string& name)
{
    Result<ZipArchive::Bytes> preamble = archive.peek(entry, NpyArray::preambleSize);
    if (!preamble)
        return preamble.error();
    Result<uint64_t> headerBytes = NpyArray::headerSize(preamble.value().data(), preamble.value().size(), name);
    if (!headerBytes)
        return headerBytes.error();
    Result<ZipArchive::Bytes> header = archive.peek(entry, headerBytes.value());
    if (!header)
        return header.error();
    Result<uint64_t> needed = NpyArray::byteSize(header.value().data(), header.value().size(), name);
    if (!needed)
        return needed.error();
    // Checked before the read, so a header that claims a huge shape fails here and not after data
    // has been inflated for it.
    if (needed.value() > entry.size)
        return Error{Error::Code::corruptFile, name + " is not a readable numpy array: its array needs " +
                                                   std::to_string(needed.value()) + " bytes, the entry holds " +
                                                   std::to_string(entry.size)};
    Result<ZipArchive::Bytes> bytes = archive.read(entry, UINT64_MAX, needed.value());
    if (!bytes)
        return bytes.error();
    return NpyArray::parse(bytes.value(), name);
}

}

Result<std::map<std::string, StoredTensor>> open(const std::string& path)
{
    Result<ZipArchive> archive = ZipArchive::open(path);
    if (!archive)
        return archive.error();
    std::map<std::string, StoredTensor> arrays;
    for (const ZipArchive::Entry& entry : archive.value().entries()) {
        const std::string& name = entry.name;
        // A name of just .npy is skipped too, as it would leave an empty key.
        if (name.size() <= 4 || name.compare(name.size() - 4, 4, ".npy") != 0)
            continue;
        Result<StoredTensor> array = readArray(archive.value(), entry, path + ":" + name);
        if (!array)
            return array.error();
        // weights.npy becomes weights. emplace keeps the first of two entries with the same name,
        // though the second is still read and checked.
        arrays.emplace(name.substr(0, name.size() - 4), std::move(array.value()));
    }
    return arrays;
}

}
