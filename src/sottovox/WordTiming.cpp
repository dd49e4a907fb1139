/*
 * Converts a word timing to a JSON object and back under the same keys, and hashes it over the
 * fields its equality compares. Decoding asks for each key and passes the path of the enclosing
 * value along with it.
 */
#include "WordTiming.h"

#include "HashCombiner.h"

namespace sottovox {

Json WordTiming::encode() const
{
    Json out = Json::object();
    out["word"] = word;
    out["tokens"] = json::intArray(tokens);
    out["start"] = floatToJson(start);
    out["end"] = floatToJson(end);
    out["probability"] = floatToJson(probability);
    return out;
}

WordTiming WordTiming::decode(const Json& value, const std::string& path)
{
    WordTiming out;
    out.word = json::required<std::string>(value, path, "word");
    out.tokens = json::readIntArray(json::member(value, path, "tokens"), json::joinPath(path, "tokens"));
    out.start = json::required<float>(value, path, "start");
    out.end = json::required<float>(value, path, "end");
    out.probability = json::required<float>(value, path, "probability");
    return out;
}

} // namespace sottovox

std::size_t std::hash<sottovox::WordTiming>::operator()(const sottovox::WordTiming& word) const
{
    sottovox::HashCombiner combined;
    // The token count goes in ahead of the tokens, so lists such as [1] and [1, 2] already differ
    // there.
    combined.add(word.word).add(word.tokens.size());
    for (std::int64_t token : word.tokens)
        combined.add(token);
    return combined.add(word.start).add(word.end).add(word.probability).value();
}
