/*
 * Parses a mapped GGUF version 3 file into a map of metadata values and a list of tensor
 * descriptions, leaving the tensor bytes in the mapping. One cursor walks the header, the
 * key-value pairs and then the tensor table in file order, so each step starts where the last one
 * stopped. Integers of any width become int64_t and real numbers become double, which keeps the
 * typed getters few. Tensor offsets turn into absolute file positions once the end of the table is
 * known. The first failed check ends the parse with a corruptFile error.
 */
#include "GgufFile.h"

#include "ByteCursor.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <set>
#include <type_traits>

namespace mlrt {

namespace {

constexpr uint32_t ggufVersion = 3;
constexpr size_t tensorAlignment = 32;
// Caps a tensor's total element count as well as each extent, which keeps the size arithmetic in
// checkTensor far below 64-bit overflow.
constexpr int64_t maxExtent = int64_t(1) << 40;

// These are the type numbers stored in the file, counted from u8 = 0 to f64 = 12 (text is 8, array
// 9), so the order must not change.
enum ValueType : uint32_t {
    u8, i8, u16, i16, u32, i32, f32, boolean, text, array, u64, i64, f64,
};

// Weight types the model families compute with; anything else is refused before ggml sees it.
bool supportedTensorType(uint32_t type)
{
    switch (type) {
    case GGML_TYPE_F32:
    case GGML_TYPE_F16:
    case GGML_TYPE_Q4_0:
    case GGML_TYPE_Q4_1:
    case GGML_TYPE_Q5_0:
    case GGML_TYPE_Q5_1:
    case GGML_TYPE_Q8_0:
    case GGML_TYPE_Q2_K:
    case GGML_TYPE_Q3_K:
    case GGML_TYPE_Q4_K:
    case GGML_TYPE_Q5_K:
    case GGML_TYPE_Q6_K:
        return true;
    default:
        return false;
    }
}

// Text, array and unknown types give 0, which readArray refuses; an array of arrays is therefore
// an error.
size_t scalarSize(uint32_t type)
{
    switch (type) {
    case u8: case i8: case boolean: return 1;
    case u16: case i16: return 2;
    case u32: case i32: case f32: return 4;
    case u64: case i64: case f64: return 8;
    default: return 0;
    }
}

template <typename T, typename Out>
bool readAs(ByteCursor& cursor, Out& out)
{
    T value{};
    if (!cursor.read(value))
        return false;
    // A plain cast would wrap, turning 2^64 - 1 into -1.
    if constexpr (std::is_same_v<T, uint64_t> && std::is_same_v<Out, int64_t>)
        out = value > uint64_t(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max() : int64_t(value);
    else
        out = Out(value);
    return true;
}

bool isInteger(uint32_t type)
{
    return type == u8 || type == i8 || type == u16 || type == i16 || type == u32 || type == i32 || type == u64 || type == i64;
}

// One integer scalar; a u64 beyond the signed range reads as the largest int64, which no check accepts.
bool readInteger(ByteCursor& cursor, uint32_t type, int64_t& out)
{
    switch (type) {
    case u8: return readAs<uint8_t>(cursor, out);
    case i8: return readAs<int8_t>(cursor, out);
    case u16: return readAs<uint16_t>(cursor, out);
    case i16: return readAs<int16_t>(cursor, out);
    case u32: return readAs<uint32_t>(cursor, out);
    case i32: return readAs<int32_t>(cursor, out);
    case u64: return readAs<uint64_t>(cursor, out);
    case i64: return readAs<int64_t>(cursor, out);
    default: return false;
    }
}

// A scalar boolean is turned back into a bool by readValue, but an array of booleans stays a
// vector of double.
bool readReal(ByteCursor& cursor, uint32_t type, double& out)
{
    switch (type) {
    case f32: return readAs<float>(cursor, out);
    case f64: return readAs<double>(cursor, out);
    case boolean: return readAs<uint8_t>(cursor, out);
    default: return false;
    }
}

// Allocates every item before reading, so the caller must first bound count by the bytes left.
// Items take eight bytes each in memory: with 1000 bytes left, a u8 array can claim at most 1000
// items, or 8000 bytes.
template <typename T, typename Read>
bool readScalars(ByteCursor& cursor, uint32_t type, uint64_t count, GgufFile::Value& value, Read read)
{
    std::vector<T> items(static_cast<size_t>(count));
    for (T& item : items)
        if (!read(cursor, type, item))
            return false;
    value = std::move(items);
    return true;
}

bool readArray(ByteCursor& cursor, GgufFile::Value& value)
{
    uint32_t type = 0;
    uint64_t count = 0;
    if (!cursor.read(type) || !cursor.read(count))
        return false;
    if (type == text) {
        // Each string starts with a 64-bit length, so 80 bytes can hold at most 10 strings.
        // Dividing the bytes left, instead of multiplying count, cannot overflow, and it stops a
        // huge count before the vector is sized.
        if (count > cursor.remaining() / sizeof(uint64_t))
            return false;
        std::vector<std::string> strings(static_cast<size_t>(count));
        for (std::string& s : strings)
            if (!cursor.read(s))
                return false;
        value = std::move(strings);
        return true;
    }
    const size_t size = scalarSize(type);
    if (size == 0 || count > cursor.remaining() / size)
        return false;
    if (isInteger(type))
        return readScalars<int64_t>(cursor, type, count, value, readInteger);
    return readScalars<double>(cursor, type, count, value, readReal);
}

bool readValue(ByteCursor& cursor, uint32_t type, GgufFile::Value& value)
{
    if (type == text) {
        std::string s;
        if (!cursor.read(s))
            return false;
        value = std::move(s);
        return true;
    }
    if (type == array)
        return readArray(cursor, value);
    if (isInteger(type)) {
        int64_t number = 0;
        if (!readInteger(cursor, type, number))
            return false;
        value = number;
        return true;
    }
    // Unknown type numbers also end up here and fail in readReal. They cannot be skipped, because
    // the size of such a value is not known.
    double number = 0;
    if (!readReal(cursor, type, number))
        return false;
    if (type == boolean)
        value = number != 0;
    else
        value = number;
    return true;
}

Error corrupt(const std::string& path, const std::string& what)
{
    return Error{Error::Code::corruptFile, path + " is not a valid model file: " + what};
}

// Type and byte size of one tensor whose dimensions have been read, all checked.
std::optional<std::string> checkTensor(GgufTensor& tensor, uint32_t type)
{
    if (!supportedTensorType(type))
        return "tensor " + tensor.name + " has an unsupported element type " + std::to_string(type);
    tensor.type = ggml_type(type);
    uint64_t elements = 1;
    for (int64_t extent : tensor.ne) {
        // Tests the product before forming it: for extents 2^30 and 2^11 the second pass finds
        // 2^30 > 2^40 / 2^11 = 2^29 and refuses. The test for extent <= 0 must come first, as it
        // keeps the division from meeting zero.
        if (extent <= 0 || extent > maxExtent || elements > uint64_t(maxExtent) / uint64_t(extent))
            return "tensor " + tensor.name + " has an impossible shape";
        elements *= uint64_t(extent);
    }
    const int64_t block = ggml_blck_size(tensor.type);
    // Quantized types pack neighbouring elements of a row into blocks, so only the innermost
    // extent matters here. Q4_0 stores 32 elements in 18 bytes, so extents {64, 10} take 640 / 32
    // * 18 = 360 bytes.
    if (tensor.ne[0] % block != 0)
        return "tensor " + tensor.name + " has rows that do not fill whole blocks";
    tensor.bytes = size_t(elements / uint64_t(block) * ggml_type_size(tensor.type));
    return std::nullopt;
}

// Reads the fields in file order: name, rank, extents, type, offset. The offset is still relative
// to the data section; parse checks it and makes it absolute.
std::optional<std::string> readTensorInfo(ByteCursor& cursor, GgufTensor& tensor, uint64_t& offset)
{
    uint32_t dims = 0;
    uint32_t type = 0;
    if (!cursor.read(tensor.name) || !cursor.read(dims))
        return "its tensor table is truncated";
    // ggml stores the name in a fixed buffer of GGML_MAX_NAME chars including the terminator, so
    // the longest name is one shorter.
    if (tensor.name.empty() || tensor.name.size() >= GGML_MAX_NAME)
        return "a tensor name is empty or too long";
    // Checked before the rank sizes ne; a rank of at least 1 also lets checkTensor read ne[0].
    if (dims == 0 || dims > GGML_MAX_DIMS)
        return "tensor " + tensor.name + " has " + std::to_string(dims) + " dimensions";
    tensor.ne.resize(dims);
    for (int64_t& extent : tensor.ne)
        if (!cursor.read(extent))
            return "its tensor table is truncated";
    if (!cursor.read(type) || !cursor.read(offset))
        return "its tensor table is truncated";
    return checkTensor(tensor, type);
}

}

Result<GgufFile> GgufFile::open(const std::string& path)
{
    Result<MappedFile> file = MappedFile::open(path);
    if (!file)
        return file.error();
    return parse(std::move(file.value()), path);
}

Result<GgufFile> GgufFile::parse(MappedFile mapped, const std::string& path)
{
    ByteCursor cursor(mapped.data(), mapped.size());
    char magic[4] = {};
    uint32_t version = 0;
    int64_t tensorCount = 0;
    int64_t valueCount = 0;
    if (!cursor.read(magic) || std::memcmp(magic, "GGUF", 4) != 0)
        return corrupt(path, "it does not start with GGUF");
    if (!cursor.read(version) || version != ggufVersion)
        return corrupt(path, "its GGUF version is not 3");
    if (!cursor.read(tensorCount) || !cursor.read(valueCount) || tensorCount < 0 || valueCount < 0)
        return corrupt(path, "its header is truncated");

    GgufFile result;
    for (int64_t i = 0; i < valueCount; ++i) {
        std::string key;
        uint32_t type = 0;
        Value value;
        if (!cursor.read(key) || !cursor.read(type) || !readValue(cursor, type, value))
            return corrupt(path, "its metadata is truncated or malformed");
        // emplace inserts nothing when the key exists, so a repeat is refused instead of one value
        // silently winning.
        if (key.empty() || !result.m_values.emplace(std::move(key), std::move(value)).second)
            return corrupt(path, "its metadata has an empty or repeated key");
    }

    size_t alignment = tensorAlignment;
    if (auto it = result.m_values.find("general.alignment"); it != result.m_values.end()) {
        const int64_t* given = std::get_if<int64_t>(&it->second);
        // A power of two shares no bit with the number below it: 64 & 63 is 0, while 48 & 47 is 32
        // and is refused. A value that was not stored as an integer is refused too.
        if (!given || *given < int64_t(tensorAlignment) || *given > 65536 || (*given & (*given - 1)) != 0)
            return corrupt(path, "its alignment is not a power of two of at least 32");
        alignment = size_t(*given);
    }

    // An entry needs at least 24 bytes: 8 for the name length, 4 for the rank, 4 for the type and
    // 8 for the offset. An absurd count thus fails before the loop starts.
    if (uint64_t(tensorCount) > cursor.remaining() / 24)
        return corrupt(path, "its tensor table is truncated");
    std::vector<uint64_t> offsets;
    std::set<std::string> names;
    for (int64_t i = 0; i < tensorCount; ++i) {
        GgufTensor tensor;
        uint64_t offset = 0;
        if (std::optional<std::string> problem = readTensorInfo(cursor, tensor, offset))
            return corrupt(path, *problem);
        if (!names.insert(tensor.name).second)
            return corrupt(path, "tensor " + tensor.name + " appears twice");
        offsets.push_back(offset);
        result.m_tensors.push_back(std::move(tensor));
    }

    // Rounds the end of the table up to the alignment: position 1000 with alignment 32 gives 1031
    // / 32 * 32 = 1024.
    const size_t dataStart = (cursor.position() + alignment - 1) / alignment * alignment;
    for (size_t i = 0; i < result.m_tensors.size(); ++i) {
        GgufTensor& tensor = result.m_tensors[i];
        // The order of these tests matters: the sizes are unsigned, so each subtraction is only
        // meaningful once the comparison before it has shown that it cannot wrap.
        if (offsets[i] % tensorAlignment != 0 || dataStart > mapped.size() || offsets[i] > mapped.size() - dataStart ||
            tensor.bytes > mapped.size() - dataStart - offsets[i])
            return corrupt(path, "tensor " + tensor.name + " lies outside the file");
        tensor.fileOffset = dataStart + size_t(offsets[i]);
    }
    // Moved last, since the cursor and the range checks above still use the mapping.
    result.m_file = std::move(mapped);
    return result;
}

// The stored type must be exactly T: a key that holds a double gives nothing when asked for as an
// integer, just like an absent key.
template <typename T>
std::optional<T> GgufFile::find(const std::string& key) const
{
    const auto it = m_values.find(key);
    if (it == m_values.end())
        return std::nullopt;
    if (const T* value = std::get_if<T>(&it->second))
        return *value;
    return std::nullopt;
}

std::optional<std::string> GgufFile::string(const std::string& key) const
{
    return find<std::string>(key);
}

std::optional<int64_t> GgufFile::integer(const std::string& key) const
{
    return find<int64_t>(key);
}

std::optional<std::vector<int64_t>> GgufFile::integers(const std::string& key) const
{
    return find<std::vector<int64_t>>(key);
}

std::optional<std::vector<std::string>> GgufFile::strings(const std::string& key) const
{
    return find<std::vector<std::string>>(key);
}

// The pointer leads into m_tensors, so it must not outlive that list; an unknown name gives null.
const GgufTensor* GgufFile::tensor(const std::string& name) const
{
    for (const GgufTensor& tensor : m_tensors)
        if (tensor.name == name)
            return &tensor;
    return nullptr;
}

}
