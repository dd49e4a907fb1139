/*
 * Measures repetition as original size divided by raw DEFLATE size, for token ids or for text.
 * Both entry points turn their input into bytes and share one ratio helper. Failures are logged
 * and come back as infinity rather than as an error, so a caller that treats high ratios as
 * repetitive sees them as the worst case.
 */
#include "TextUtilities.h"

#include "Logging.h"

#include <limits>
#include <optional>
#include <unicode/utf8.h>
#include <zlib.h>

namespace sottovox {
namespace {

constexpr float infinity = std::numeric_limits<float>::infinity();

// Size of the raw DEFLATE stream (no zlib header, no checksum) at zlib's default level, or the error text.
std::optional<std::size_t> deflatedSize(const unsigned char* bytes, std::size_t count, std::string& error)
{
    z_stream stream{};
    // Negative window bits ask zlib for a raw stream with a 32 KB window, without header or
    // checksum bytes that would weigh on short inputs.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        error = "deflate could not start";
        return std::nullopt;
    }
    // deflateBound needs the initialised stream, since the bound depends on its settings. A buffer
    // of that size lets one Z_FINISH call complete; any status but Z_STREAM_END means the size is
    // not that of a whole stream.
    std::vector<unsigned char> out(deflateBound(&stream, count) + 16);
    stream.next_in = const_cast<unsigned char*>(bytes);
    stream.avail_in = static_cast<uInt>(count);
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    int status = deflate(&stream, Z_FINISH);
    std::size_t size = stream.total_out;
    deflateEnd(&stream);
    if (status != Z_STREAM_END) {
        error = "deflate ended with status " + std::to_string(status);
        return std::nullopt;
    }
    return size;
}

float ratio(const unsigned char* bytes, std::size_t count)
{
    std::string error;
    auto compressed = deflatedSize(bytes, count, error);
    if (!compressed) {
        Logging::debug("Compression error: " + error);
        return infinity;
    }
    // A finished stream is never zero bytes long, so the division holds even for an empty token
    // list, which gives 0.
    return static_cast<float>(count) / static_cast<float>(*compressed);
}

bool isValidUtf8(const std::string& text)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    int32_t length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        // U8_NEXT advances i past one character and sets c negative on an ill-formed sequence, so
        // the loop needs no increment of its own.
        U8_NEXT(bytes, i, length, c);
        if (c < 0)
            return false;
    }
    return true;
}

} // namespace

float TextUtilities::tokenCompressionRatio(const std::vector<std::int64_t>& tokens)
{
    std::vector<unsigned char> bytes;
    bytes.reserve(tokens.size() * 4);
    for (std::int64_t token : tokens) {
        // Keeps the low 32 bits and emits the lowest byte first: id 258 becomes 2, 1, 0, 0.
        // Shifting by hand makes the result independent of the machine's byte order.
        auto value = static_cast<std::uint32_t>(static_cast<std::int32_t>(token));
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<unsigned char>(value >> shift));
    }
    return ratio(bytes.data(), bytes.size());
}

float TextUtilities::textCompressionRatio(const std::string& text)
{
    if (text.empty())
        return infinity;
    if (!isValidUtf8(text)) {
        Logging::debug("String encoding error");
        return infinity;
    }
    return ratio(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

} // namespace sottovox
