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
    if (position >= header.size() || header[position] != '\'')
        return std::nullopt;
    const size_t end = header.find('\'', position + 1);
    if (end == std::string::npos)
        return std::nullopt;
    return header.substr(position + 1, end - position - 1);
}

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
            if (__builtin_mul_overflow(value, 10, &value) || __builtin_add_overflow(value, header[i] - '0', &value))
                return std::nullopt;
            ++i;
        }
        values.push_back(value);
    }
    return values;
}

}

Result<StoredTensor> parse(const ZipArchive::Bytes& bytes, const std::string& name)
{
    const uint8_t* data = bytes.data();
    const size_t size = bytes.size();
    if (size < 10 || std::memcmp(data, "\x93NUMPY", 6) != 0)
        return corrupt(name, "no npy magic");
    const uint8_t major = data[6];
    size_t headerLength = 0;
    size_t headerStart = 0;
    if (major == 1) {
        headerLength = size_t(data[8]) | size_t(data[9]) << 8;
        headerStart = 10;
    } else if (major == 2 || major == 3) {
        if (size < 12)
            return corrupt(name, "truncated header");
        headerLength = size_t(data[8]) | size_t(data[9]) << 8 | size_t(data[10]) << 16 | size_t(data[11]) << 24;
        headerStart = 12;
    } else {
        return corrupt(name, "unknown version " + std::to_string(major));
    }
    if (headerLength > size - headerStart)
        return corrupt(name, "header runs past the end");
    const std::string header(reinterpret_cast<const char*>(data + headerStart), headerLength);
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
    std::vector<int64_t> strides;
    if (fortran) {
        std::vector<int64_t> reversed(shape->rbegin(), shape->rend());
        std::vector<int64_t> reversedStrides = StoredTensor::contiguousStrides(reversed);
        strides.assign(reversedStrides.rbegin(), reversedStrides.rend());
    } else {
        strides = StoredTensor::contiguousStrides(*shape);
    }
    const size_t start = headerStart + headerLength;
    auto keepAlive = std::make_shared<ZipArchive::Bytes>(bytes);
    Result<StoredTensor> tensor = StoredTensor::make(*type, *shape, std::move(strides), 0, keepAlive->data() + start,
                                                     size - start, keepAlive);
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
