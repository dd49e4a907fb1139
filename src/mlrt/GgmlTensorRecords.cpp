/*
 * Reads ggml tensor records that follow one another until the input ends, noting each tensor's
 * name, shape, type and data position without loading the data. Each record is a header, its
 * extents, its name and then the data. Problems come back as text, and an empty optional means
 * success.
 */
#include "GgmlTensorRecords.h"

#include <algorithm>
#include <set>

namespace mlrt {

namespace {

constexpr int32_t maxRank = 4;
constexpr int64_t maxExtent = int64_t(1) << 31;
constexpr uint64_t maxElements = uint64_t(1) << 40;

bool knownType(int32_t type)
{
    // The range check comes first because the ggml lookups need a valid type. A zero block size
    // must not pass, as readRecord divides by it.
    return type >= 0 && type < GGML_TYPE_COUNT && ggml_blck_size(ggml_type(type)) > 0 && ggml_type_size(ggml_type(type)) > 0;
}

std::optional<std::string> readRecord(ByteCursor& in, GgufTensor& tensor)
{
    int32_t rank = 0;
    int32_t nameLength = 0;
    int32_t type = 0;
    if (!in.read(rank) || !in.read(nameLength) || !in.read(type))
        return "a tensor header is truncated";
    if (rank < 0 || rank > maxRank || nameLength < 1 || nameLength >= GGML_MAX_NAME)
        return "a tensor header is malformed";
    // A tensor of rank 0 gets a single extent of 1 and so counts as one element.
    tensor.ne.assign(size_t(std::max(rank, 1)), 1);
    for (int32_t i = 0; i < rank; ++i) {
        int32_t extent = 0;
        if (!in.read(extent))
            return "a tensor header is truncated";
        tensor.ne[size_t(i)] = extent;
    }
    if (!in.readBytes(tensor.name, uint64_t(nameLength)))
        return "a tensor name is truncated";
    // Trailing extents of one say nothing to ggml, and GGUF files leave them out.
    while (tensor.ne.size() > 1 && tensor.ne.back() == 1)
        tensor.ne.pop_back();
    // Dividing the limit instead of multiplying first keeps the product from overflowing. Two
    // extents of 2^20 reach exactly 2^40 and still pass.
    uint64_t elements = 1;
    for (int64_t extent : tensor.ne) {
        if (extent <= 0 || extent > maxExtent || elements > maxElements / uint64_t(extent))
            return "tensor " + tensor.name + " has an impossible shape";
        elements *= uint64_t(extent);
    }
    if (!knownType(type))
        return "tensor " + tensor.name + " has an unknown element type " + std::to_string(type);
    tensor.type = ggml_type(type);
    const int64_t block = ggml_blck_size(tensor.type);
    if (tensor.ne[0] % block != 0)
        return "tensor " + tensor.name + " has rows that do not fill whole blocks";
    // Sizes count in blocks: with 32 elements in 18 bytes, a 64 by 2 tensor has 128 elements, 4
    // blocks and 72 bytes.
    tensor.bytes = size_t(elements / uint64_t(block) * ggml_type_size(tensor.type));
    // Taken before the skip, so it marks where the data starts.
    tensor.fileOffset = in.position();
    if (!in.skip(tensor.bytes))
        return "the data of tensor " + tensor.name + " is truncated";
    return std::nullopt;
}

}

// When a record fails, the tensors read before it stay in the caller's vector.
std::optional<std::string> readGgmlTensorRecords(ByteCursor& in, std::vector<GgufTensor>& tensors)
{
    std::set<std::string> names;
    while (in.remaining() > 0) {
        GgufTensor tensor;
        if (std::optional<std::string> problem = readRecord(in, tensor))
            return problem;
        if (!names.insert(tensor.name).second)
            return "tensor " + tensor.name + " appears twice";
        tensors.push_back(std::move(tensor));
    }
    return std::nullopt;
}

}
