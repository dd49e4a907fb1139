/*
 * Turns the bytes of a numpy array into a StoredTensor that views the elements where they lie.
 * headerSize finds where the header ends, readHeader takes type, order and shape from its text,
 * and byteSize and parse build on that. A caller holding part of a file can go in steps:
 * headerSize on the first bytes, byteSize on the whole header, parse on header and elements. Bad
 * content comes back as a corruptFile error with the caller's name for the array.
 */
#include "NpyArray.h"

#include <cctype>
#include <cstring>
#include <map>
#include <optional>

namespace mlrt::NpyArray {

namespace {

using DType = StoredTensor::DType;

Error corrupt(const std::string& name, const std::string& what)
{
    return Error{Error::Code::corruptFile, name + " is not a readable numpy array: " + what};
}

// Types missing from the table are refused, among them big-endian ones such as '>f4' and Python
// objects, '|O'. One-byte types have no byte order, so numpy marks them with '|'.
std::optional<DType> dtypeOf(const std::string& descr)
{
    static const std::map<std::string, DType> types{
        {"<f8", DType::float64}, {"<f4", DType::float32}, {"<f2", DType::float16}, {"<i8", DType::int64},
        {"<i4", DType::int32},   {"<i2", DType::int16},   {"|i1", DType::int8},    {"|u1", DType::uint8},
        {"|b1", DType::boolean},
    };
    auto found = types.find(descr);
    return found == types.end() ? std::nullopt : std::optional<DType>(found->second);
}

// The text after "'key':" with blanks skipped, or nothing.
std::optional<size_t> valueStart(const std::string& header, const std::string& key)
{
    const size_t at = header.find("'" + key + "'");
    if (at == std::string::npos)
        return std::nullopt;
    // Steps over the key and its two quotes: in {'descr': '<f4'} the key's quote is at 1, so
    // position becomes 1 + 5 + 2 = 8, the colon.
    size_t position = at + key.size() + 2;
    while (position < header.size() && std::isspace(static_cast<unsigned char>(header[position])))
        ++position;
    if (position >= header.size() || header[position] != ':')
        return std::nullopt;
    ++position;
    while (position < header.size() && std::isspace(static_cast<unsigned char>(header[position])))
        ++position;
    return position;
}

std::optional<std::string> quoted(const std::string& header, size_t position)
{
    // A structured type is written as a list, which starts with '[', so it fails here and
    // readHeader reports an unsupported type.
    if (position >= header.size() || header[position] != '\'')
        return std::nullopt;
    const size_t end = header.find('\'', position + 1);
    if (end == std::string::npos)
        return std::nullopt;
    return header.substr(position + 1, end - position - 1);
}

// Reads a shape such as (3, 4) into {3, 4}. Blanks and commas only separate, so the trailing comma
// of (5,) adds nothing, and () gives an empty list, the shape of a scalar. A minus sign, a letter
// or a 17th number yields nothing.
std::optional<std::vector<int64_t>> tupleOf(const std::string& header, size_t position)
{
    if (position >= header.size() || header[position] != '(')
        return std::nullopt;
    const size_t end = header.find(')', position);
    if (end == std::string::npos)
        return std::nullopt;
    std::vector<int64_t> values;
    size_t i = position + 1;
    while (i < end) {
        const char c = header[i];
        if (std::isspace(static_cast<unsigned char>(c)) || c == ',') {
            ++i;
            continue;
        }
        if (!std::isdigit(static_cast<unsigned char>(c)) || values.size() >= 16)
            return std::nullopt;
        int64_t value = 0;
        while (i < end && std::isdigit(static_cast<unsigned char>(header[i]))) {
            // A dimension too large for int64_t is refused, as wrapping could turn it into a small
            // one that looks valid.
            if (__builtin_mul_overflow(value, 10, &value) || __builtin_add_overflow(value, header[i] - '0', &value))
                return std::nullopt;
            ++i;
        }
        values.push_back(value);
    }
    return values;
}

// What a header says about the elements after it.
struct Header {
    DType type;
    std::vector<int64_t> shape;
    std::vector<int64_t> strides;
    size_t dataStart = 0;
};

// Strides count elements. contiguousStrides lets the last dimension vary fastest, while Fortran
// order varies the first, so the shape is reversed going in and the strides coming out. For (2, 3)
// the Fortran path turns (3, 2) into (2, 1) and returns (1, 2), against (3, 1) in C order.
std::vector<int64_t> stridesOf(const std::vector<int64_t>& shape, bool fortran)
{
    if (!fortran)
        return StoredTensor::contiguousStrides(shape);
    std::vector<int64_t> reversed(shape.rbegin(), shape.rend());
    std::vector<int64_t> reversedStrides = StoredTensor::contiguousStrides(reversed);
    return std::vector<int64_t>(reversedStrides.rbegin(), reversedStrides.rend());
}

Result<Header> readHeader(const uint8_t* data, size_t size, const std::string& name)
{
    Result<uint64_t> end = headerSize(data, size, name);
    if (!end)
        return end.error();
    // headerSize only adds up the length the file states, so it is compared with the bytes present
    // before the text is read. parse relies on this too: its size - start cannot go below zero.
    if (end.value() > size)
        return corrupt(name, "header runs past the end");
    const size_t headerStart = data[6] == 1 ? 10 : 12;
    const std::string header(reinterpret_cast<const char*>(data + headerStart), size_t(end.value()) - headerStart);
    std::optional<size_t> descrAt = valueStart(header, "descr");
    std::optional<size_t> orderAt = valueStart(header, "fortran_order");
    std::optional<size_t> shapeAt = valueStart(header, "shape");
    if (!descrAt || !orderAt || !shapeAt)
        return corrupt(name, "header lacks descr, fortran_order or shape");
    std::optional<std::string> descr = quoted(header, *descrAt);
    if (!descr)
        return corrupt(name, "unsupported element type");
    std::optional<DType> type = dtypeOf(*descr);
    if (!type)
        return corrupt(name, "unsupported element type " + *descr);
    const bool fortran = header.compare(*orderAt, 4, "True") == 0;
    if (!fortran && header.compare(*orderAt, 5, "False") != 0)
        return corrupt(name, "unreadable fortran_order");
    std::optional<std::vector<int64_t>> shape = tupleOf(header, *shapeAt);
    if (!shape)
        return corrupt(name, "unreadable shape");
    return Header{*type, *shape, stridesOf(*shape, fortran), size_t(end.value())};
}

}

Result<uint64_t> headerSize(const uint8_t* data, size_t size, const std::string& name)
{
    // Ten bytes hold the magic, two version bytes and the two-byte length of version 1, so data[6]
    // to data[9] can be read from here on.
    if (size < 10 || std::memcmp(data, "\x93NUMPY", 6) != 0)
        return corrupt(name, "no npy magic");
    const uint8_t major = data[6];
    uint64_t length = 0;
    uint64_t start = 0;
    if (major == 1) {
        // Little-endian, put together byte by byte: 0x76 0x00 gives 118, and with the 10 bytes
        // before it the elements start at 128.
        length = uint64_t(data[8]) | uint64_t(data[9]) << 8;
        start = 10;
    } else if (major == 2 || major == 3) {
        if (size < 12)
            return corrupt(name, "truncated header");
        length = uint64_t(data[8]) | uint64_t(data[9]) << 8 | uint64_t(data[10]) << 16 | uint64_t(data[11]) << 24;
        start = 12;
    } else {
        return corrupt(name, "unknown version " + std::to_string(major));
    }
    // A four-byte length can state almost 4 GiB, so the limit applies before a caller fetches that
    // many bytes as a header.
    if (length > maxHeaderLength)
        return corrupt(name, "header of " + std::to_string(length) + " bytes, more than the " +
                                 std::to_string(maxHeaderLength) + " numpy reads");
    return start + length;
}

Result<uint64_t> byteSize(const uint8_t* data, size_t size, const std::string& name)
{
    Result<Header> header = readHeader(data, size, name);
    if (!header)
        return header.error();
    Result<uint64_t> reached = StoredTensor::bytesReached(header.value().type, header.value().shape,
                                                          header.value().strides, 0);
    uint64_t end = 0;
    if (!reached || __builtin_add_overflow(uint64_t(header.value().dataStart), reached.value(), &end))
        return corrupt(name, "its elements reach beyond any file");
    return end;
}

Result<StoredTensor> parse(const ZipArchive::Bytes& bytes, const std::string& name)
{
    Result<Header> header = readHeader(bytes.data(), bytes.size(), name);
    if (!header)
        return header.error();
    const size_t start = header.value().dataStart;
    // The data pointer below comes from keepAlive, not from bytes, so it points into the object
    // whose ownership the tensor is given.
    auto keepAlive = std::make_shared<ZipArchive::Bytes>(bytes);
    Result<StoredTensor> tensor = StoredTensor::make(header.value().type, header.value().shape,
                                                     std::move(header.value().strides), 0, keepAlive->data() + start,
                                                     bytes.size() - start, keepAlive);
    if (!tensor)
        return corrupt(name, tensor.error().message);
    return tensor;
}

Result<StoredTensor> open(const std::string& path)
{
    Result<MappedFile> file = MappedFile::open(path);
    if (!file)
        return file.error();
    const MappedFile& mapped = file.value();
    return parse(ZipArchive::Bytes(mapped, mapped.data(), mapped.size()), path);
}

}
