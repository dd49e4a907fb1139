#pragma once

#include "marlowave/Result.h"
#include "marlowave/speakers/Speaker.h"

#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace marlowave {

// Speaker records, as Speaker::toJson writes them, decoded straight from the JSON parser's events. No
// document tree is built, so memory follows the speakers kept rather than the many times the text a
// tree of numbers costs.
class SpeakerRecordReader {
public:
    // A record is a handful of levels deep; far deeper text is refused where it starts.
    static constexpr std::size_t maxDepth = 32;

    // Given each speaker as soon as its record is read; answers why it is refused, or nothing to keep it.
    using Take = std::function<std::optional<std::string>(std::shared_ptr<Speaker>)>;

    // Reads a JSON array of records as the stream gives it, answering why it is refused, or nothing. After
    // the first refused record none is decoded, but the text is read to its end, so text that is no JSON
    // array or nests too deep is told as that rather than as the record's fault.
    static std::optional<std::string> readArray(std::istream& text, const Take& take);
    // One record.
    static Result<std::shared_ptr<Speaker>> readOne(std::string_view text);
};

}
