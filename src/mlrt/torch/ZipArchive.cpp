/*
 * Maps a zip file, lists its entries from the central directory and hands out their bytes,
 * pointing into the map for stored entries and inflating deflated ones into memory. open finds the
 * end record near the back of the file, lets a zip64 record override it and parses the directory
 * before it returns. read and peek both go through extract, which checks the local header,
 * overlaps and sizes before it touches an entry's data. read then verifies the whole entry against
 * its CRC-32, while peek stops at the bytes asked for and verifies no checksum.
 */
#include "ZipArchive.h"

#include "mlrt/ByteCursor.h"

#include <zlib.h>

#include <algorithm>
#include <optional>
#include <string_view>

namespace mlrt {

namespace {

constexpr uint32_t endSignature = 0x06054b50;
constexpr uint32_t zip64LocatorSignature = 0x07064b50;
constexpr uint32_t zip64EndSignature = 0x06064b50;
constexpr uint32_t centralSignature = 0x02014b50;
constexpr uint32_t localSignature = 0x04034b50;
constexpr size_t endSize = 22;
// The end record gives its comment's length in 16 bits, which limits how far back findEnd has to
// look.
constexpr size_t maxCommentSize = 0xffff;
constexpr size_t localHeaderSize = 30;
constexpr uint16_t zip64ExtraId = 0x0001;
// Deflate cannot expand data by more than about 1032 times; anything beyond is a lie in the header.
constexpr uint64_t maxInflateRatio = 1100;
// What an entry's bytes beyond those kept pass through on their way to the CRC-32.
constexpr size_t passingBytes = 64 * 1024;

// Where the central directory lies, in 64 bits so that the values of the ordinary and the zip64
// end record both fit.
struct Directory {
    uint64_t entries = 0;
    uint64_t size = 0;
    uint64_t offset = 0;
};

uint32_t readU32(const uint8_t* p)
{
    uint32_t value;
    std::memcpy(&value, p, 4);
    return value;
}

Error corrupt(const std::string& path, const std::string& what)
{
    return Error{Error::Code::corruptFile, path + " is not a readable zip file: " + what};
}

// Finds the end record, searching back over a possible comment.
std::optional<size_t> findEnd(const uint8_t* data, size_t size)
{
    if (size < endSize)
        return std::nullopt;
    const size_t lowest = size - endSize > maxCommentSize ? size - endSize - maxCommentSize : 0;
    // The test lowers the position before the body runs, so the first one tried is size - 22,
    // where the record sits when there is no comment, and the last is lowest itself, even when
    // that is 0. Going backwards picks the signature nearest the end of the file.
    for (size_t at = size - endSize + 1; at-- > lowest;)
        if (readU32(data + at) == endSignature)
            return at;
    return std::nullopt;
}

// Returns true and leaves the directory alone when no zip64 locator stands right before the end
// record. False means that a locator is there but the record it points to is unusable.
bool readZip64End(const uint8_t* data, size_t size, size_t endAt, Directory& directory)
{
    if (endAt < 20 || readU32(data + endAt - 20) != zip64LocatorSignature)
        return true;
    // Skips the locator's signature and a disk number, 4 bytes each, to reach the 8-byte offset of
    // the zip64 end record.
    ByteCursor locator(data + endAt - 20 + 8, 8);
    uint64_t recordOffset = 0;
    locator.read(recordOffset);
    // The offset is compared first so that the subtraction cannot wrap. 56 bytes is the fixed part
    // of the record.
    if (recordOffset > size || size - recordOffset < 56)
        return false;
    ByteCursor record(data + recordOffset, size - size_t(recordOffset));
    uint32_t signature = 0;
    record.read(signature);
    // The 28 bytes skipped are the record's own size, two versions, two disk numbers and the count
    // of entries on this disk.
    if (signature != zip64EndSignature || !record.skip(8 + 2 + 2 + 4 + 4 + 8))
        return false;
    return record.read(directory.entries) && record.read(directory.size) && record.read(directory.offset);
}

// Replaces 32-bit fields marked as too large by their 64-bit values from the extra field.
bool applyZip64Extra(ByteCursor extra, ZipArchive::Entry& entry, bool wideSize, bool wideCompressed, bool wideOffset)
{
    // The extra field is a run of blocks, each with a 2-byte id and a 2-byte length before its
    // data. Blocks with other ids are stepped over.
    while (extra.remaining() >= 4) {
        uint16_t id = 0;
        uint16_t length = 0;
        extra.read(id);
        extra.read(length);
        if (length > extra.remaining())
            return false;
        if (id != zip64ExtraId) {
            extra.skip(length);
            continue;
        }
        // The values are read from a copy cut to the block's length, so a block that is too short
        // fails instead of running on into the next one.
        std::string bytes;
        extra.readBytes(bytes, length);
        ByteCursor values(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        // The block holds only the values whose 32-bit fields were marked, in this fixed order. If
        // only the offset is marked, the first 8 bytes are the offset.
        if (wideSize && !values.read(entry.size))
            return false;
        if (wideCompressed && !values.read(entry.compressedSize))
            return false;
        if (wideOffset && !values.read(entry.localHeaderOffset))
            return false;
        return true;
    }
    // Without a zip64 block the entry is fine only if none of its fields pointed to one.
    return !(wideSize || wideCompressed || wideOffset);
}

// zlib's crc32 takes at most 4 GB a call.
uint32_t crcOf(const uint8_t* data, size_t size)
{
    uLong crc = crc32(0, Z_NULL, 0);
    for (size_t done = 0; done < size;) {
        const size_t piece = std::min<size_t>(size - done, 1u << 30);
        crc = crc32(crc, data + done, uInt(piece));
        done += piece;
    }
    return uint32_t(crc);
}

}

Result<ZipArchive> ZipArchive::open(const std::string& path)
{
    Result<MappedFile> file = MappedFile::open(path);
    if (!file)
        return file.error();
    ZipArchive archive;
    archive.m_path = path;
    archive.m_file = file.value();
    if (Status read = archive.readDirectory(); !read)
        return read.error();
    return archive;
}

// Fills m_entries from the central directory. The first malformed entry fails the whole archive,
// so a successful open has a complete list.
Status ZipArchive::readDirectory()
{
    const uint8_t* data = m_file.data();
    const size_t size = m_file.size();
    const std::optional<size_t> endAt = findEnd(data, size);
    if (!endAt)
        return corrupt(m_path, "no end of central directory");
    // These reads need no checks: findEnd returns only positions with 22 bytes left in the file,
    // and the fields after the signature take fewer.
    ByteCursor end(data + *endAt + 4, endSize - 4);
    uint16_t disk = 0, directoryDisk = 0, diskEntries = 0, totalEntries = 0;
    uint32_t directorySize = 0, directoryOffset = 0;
    end.read(disk);
    end.read(directoryDisk);
    end.read(diskEntries);
    end.read(totalEntries);
    end.read(directorySize);
    end.read(directoryOffset);
    if (disk != 0 || directoryDisk != 0 || diskEntries != totalEntries)
        return corrupt(m_path, "archives split over several disks are not supported");
    Directory directory{totalEntries, directorySize, directoryOffset};
    if (!readZip64End(data, size, *endAt, directory))
        return corrupt(m_path, "bad zip64 end record");
    // Subtracting from the file size avoids adding offset and size, which could wrap for 64-bit
    // values taken from a zip64 record.
    if (directory.offset > size || directory.size > size - directory.offset)
        return corrupt(m_path, "central directory outside the file");
    // Every entry takes at least a fixed header, so the count cannot exceed what the directory holds.
    if (directory.entries > directory.size / 46)
        return corrupt(m_path, "more entries than the central directory holds");
    ByteCursor cursor(data + directory.offset, size_t(directory.size));
    // The check above bounds this reservation by the directory's real size, so a false count
    // cannot ask for arbitrary amounts of memory.
    m_entries.reserve(size_t(directory.entries));
    for (uint64_t i = 0; i < directory.entries; ++i) {
        uint32_t signature = 0;
        uint16_t made = 0, needed = 0, flags = 0, method = 0, time = 0, date = 0;
        uint32_t crc = 0, compressed = 0, uncompressed = 0;
        uint16_t nameLength = 0, extraLength = 0, commentLength = 0, startDisk = 0, internal = 0;
        uint32_t external = 0, localOffset = 0;
        // The chain follows the order of the fields in the header. Fields that are not used later
        // must still be read, because that moves the cursor on to the next one.
        if (!cursor.read(signature) || signature != centralSignature || !cursor.read(made) || !cursor.read(needed) ||
            !cursor.read(flags) || !cursor.read(method) || !cursor.read(time) || !cursor.read(date) || !cursor.read(crc) ||
            !cursor.read(compressed) || !cursor.read(uncompressed) || !cursor.read(nameLength) || !cursor.read(extraLength) ||
            !cursor.read(commentLength) || !cursor.read(startDisk) || !cursor.read(internal) || !cursor.read(external) ||
            !cursor.read(localOffset))
            return corrupt(m_path, "truncated central directory entry");
        Entry entry;
        std::string extra;
        std::string comment;
        if (!cursor.readBytes(entry.name, nameLength) || !cursor.readBytes(extra, extraLength) ||
            !cursor.readBytes(comment, commentLength))
            return corrupt(m_path, "truncated central directory entry");
        // Bit 0 of the flags marks an encrypted entry.
        if (flags & 1)
            return corrupt(m_path, "encrypted entry " + entry.name);
        entry.method = method;
        entry.compressedSize = compressed;
        entry.size = uncompressed;
        entry.localHeaderOffset = localOffset;
        entry.crc = crc;
        ByteCursor extraCursor(reinterpret_cast<const uint8_t*>(extra.data()), extra.size());
        // A 32-bit field with all bits set says that the real value is in the zip64 extra field,
        // so this runs after the plain values are stored and overwrites only the marked ones.
        if (!applyZip64Extra(extraCursor, entry, uncompressed == 0xffffffffu, compressed == 0xffffffffu,
                             localOffset == 0xffffffffu))
            return corrupt(m_path, "bad zip64 sizes for " + entry.name);
        m_entries.push_back(std::move(entry));
    }
    return {};
}

// Finds where an entry's data begins. This has to come from the local header, whose extra field
// can differ in length from the one in the central directory.
Result<uint64_t> ZipArchive::dataStart(const Entry& entry) const
{
    const uint8_t* data = m_file.data();
    const size_t size = m_file.size();
    if (entry.localHeaderOffset > size || size - entry.localHeaderOffset < localHeaderSize)
        return corrupt(m_path, "local header of " + entry.name + " outside the file");
    const uint8_t* header = data + entry.localHeaderOffset;
    if (readU32(header) != localSignature)
        return corrupt(m_path, "bad local header for " + entry.name);
    uint16_t nameLength = 0;
    uint16_t extraLength = 0;
    std::memcpy(&nameLength, header + 26, 2);
    std::memcpy(&extraLength, header + 28, 2);
    // A header at 100 with a 16-byte name and 4 extra bytes puts the data at 100 + 30 + 16 + 4 =
    // 150. The sum cannot wrap, as the header offset is already known to lie inside the file.
    const uint64_t start = entry.localHeaderOffset + localHeaderSize + nameLength + extraLength;
    if (start > size || entry.compressedSize > size - start)
        return corrupt(m_path, "data of " + entry.name + " runs past the end of the file");
    // Must come after the range check above, which also proves that the name's bytes lie inside
    // the file.
    if (std::string_view(reinterpret_cast<const char*>(header + localHeaderSize), nameLength) != entry.name)
        return corrupt(m_path, "the local header of " + entry.name + " names another entry");
    return start;
}

// Searches linearly, and the first of several entries with one name wins. The pointer refers to an
// element of m_entries.
const ZipArchive::Entry* ZipArchive::find(const std::string& name) const
{
    auto found = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& entry) { return entry.name == name; });
    return found == m_entries.end() ? nullptr : &*found;
}

// A size above maxSize is an error, while kept only shortens what is returned: the whole entry is
// still verified.
Result<ZipArchive::Bytes> ZipArchive::read(const Entry& entry, uint64_t maxSize, uint64_t kept) const
{
    return extract(entry, maxSize, kept, true);
}

Result<ZipArchive::Bytes> ZipArchive::peek(const Entry& entry, uint64_t count) const
{
    return extract(entry, UINT64_MAX, count, false);
}

Result<ZipArchive::Bytes> ZipArchive::extract(const Entry& entry, uint64_t maxSize, uint64_t kept, bool whole) const
{
    Result<uint64_t> start = dataStart(entry);
    if (!start)
        return start.error();
    // Data that runs into another entry's header would let a small file claim far more than it holds.
    const uint64_t end = start.value() + entry.compressedSize;
    // The entry is recognised by offset and name rather than by address, so a copy of it works as
    // well. If the header is at 0 and the data ends at 500, another header at 499 is an overlap
    // and one at 500 is not. A different name at the same offset is an overlap too.
    for (const Entry& other : m_entries) {
        const bool same = other.localHeaderOffset == entry.localHeaderOffset && other.name == entry.name;
        if (!same && other.localHeaderOffset >= entry.localHeaderOffset && other.localHeaderOffset < end)
            return corrupt(m_path, "entries " + entry.name + " and " + other.name + " overlap");
    }
    if (entry.size > maxSize)
        return corrupt(m_path, "entry " + entry.name + " is " + std::to_string(entry.size) + " bytes, more than the " +
                                   std::to_string(maxSize) + " it can hold");
    const uint8_t* bytes = m_file.data() + start.value();
    if (entry.method != 0)
        return inflateEntry(entry, bytes, kept, whole);
    // dataStart checked only compressedSize against the file, so the sizes must agree before
    // entry.size bytes are read from the map.
    if (entry.compressedSize != entry.size)
        return corrupt(m_path, "stored entry " + entry.name + " has two different sizes");
    if (whole && crcOf(bytes, size_t(entry.size)) != entry.crc)
        return corrupt(m_path, "entry " + entry.name + " does not match its CRC-32");
    return Bytes(m_file, bytes, size_t(std::min(entry.size, kept)));
}

// Keeps at most the first kept bytes of the output. When whole is set, the rest is still inflated
// into a scratch buffer, so length and checksum are verified without holding it.
Result<ZipArchive::Bytes> ZipArchive::inflateEntry(const Entry& entry, const uint8_t* bytes, uint64_t kept, bool whole) const
{
    if (entry.method != 8)
        return corrupt(m_path, "entry " + entry.name + " uses an unsupported compression method");
    // Comes before the allocation below, so the buffer stays in proportion to the compressed data:
    // 1000 compressed bytes may claim at most 1,101,024. The 32-bit limits let both sizes fit
    // zlib's counters.
    if (entry.size > entry.compressedSize * maxInflateRatio + 1024 || entry.compressedSize > UINT32_MAX ||
        entry.size > UINT32_MAX)
        return corrupt(m_path, "implausible size for deflated entry " + entry.name);
    auto owned = std::make_shared<std::vector<uint8_t>>(size_t(std::min(entry.size, kept)));
    std::vector<uint8_t> passing(passingBytes);
    z_stream stream{};
    // Negative window bits tell zlib to expect raw deflate data without a zlib header, which is
    // how zip stores it.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return Error{Error::Code::outOfMemory, "Cannot start inflating " + entry.name};
    stream.next_in = const_cast<Bytef*>(bytes);
    stream.avail_in = uInt(entry.compressedSize);
    uLong crc = crc32(0, Z_NULL, 0);
    uint64_t produced = 0;
    int status = Z_OK;
    // Never more than the header's size comes out: a stream that goes on is cut there and fails below.
    while (status == Z_OK && (whole || produced < owned->size())) {
        // Output goes straight into the result until that is full, then over and over into the
        // start of the scratch buffer. With a size of 200000 and 1000 bytes kept, the first 1000
        // land in owned and the rest pass through in pieces of at most 65536.
        const bool keeping = produced < owned->size();
        uint8_t* out = keeping ? owned->data() + produced : passing.data();
        // Once entry.size bytes are out, room is 0. inflate can then still read the end marker and
        // report Z_STREAM_END, while a stream with more output makes no progress and returns an
        // error status that ends the loop.
        const uint64_t room = keeping ? owned->size() - produced : std::min<uint64_t>(passing.size(), entry.size - produced);
        stream.next_out = out;
        stream.avail_out = uInt(room);
        status = inflate(&stream, Z_NO_FLUSH);
        const uInt made = uInt(room) - stream.avail_out;
        crc = crc32(crc, out, made);
        produced += made;
    }
    // Done before the checks, so that each return below leaves no zlib state behind.
    inflateEnd(&stream);
    // A peek ends here once it has its bytes, whether or not the stream has reached its end.
    if (!whole && produced == owned->size())
        return Bytes(std::move(owned));
    // Both tests are needed: a stream cut off at the header's size has the right count but no
    // Z_STREAM_END, and one that is too short ends properly with too few bytes.
    if (status != Z_STREAM_END || produced != entry.size)
        return corrupt(m_path, "deflated entry " + entry.name + " does not inflate to its size");
    if (uint32_t(crc) != entry.crc)
        return corrupt(m_path, "entry " + entry.name + " does not match its CRC-32");
    return Bytes(std::move(owned));
}

}
