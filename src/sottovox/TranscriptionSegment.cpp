/*
 * Converts segments to and from JSON and hashes them. Encoding and decoding mirror each other key
 * by key, so a field added to one has to be added to the other. Token ids serve as map keys in
 * memory but as strings in JSON, which is why the log-probability maps have their own pair of
 * helpers. Every key except the word list is required on decoding.
 */
#include "TranscriptionSegment.h"

#include "HashCombiner.h"

#include <charconv>

namespace sottovox {
namespace {

// JSON object keys are strings, so an id is written in decimal: token 7 at -0.5 becomes {"7":
// -0.5}.
Json encodeLogProbs(const std::map<std::int64_t, float>& logProbs)
{
    Json out = Json::object();
    for (const auto& [token, logProb] : logProbs)
        out[std::to_string(token)] = floatToJson(logProb);
    return out;
}

std::map<std::int64_t, float> decodeLogProbs(const Json& value, const std::string& path)
{
    json::requireObject(value, path);
    std::map<std::int64_t, float> out;
    for (const auto& [key, logProb] : value.items()) {
        std::int64_t token = 0;
        auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), token);
        // Both tests are needed. An empty key or one too large for 64 bits sets the error code,
        // while "12a" parses as 12 without error and is caught only because parsing stopped before
        // the end.
        if (ec != std::errc() || end != key.data() + key.size())
            json::fail(JsonError::Kind::dataCorrupted, path, "token id \"" + key + "\" is not an integer");
        out[token] = json::read<float>(logProb, json::joinPath(path, key));
    }
    return out;
}

WordTiming decodeWord(const Json& value, const std::string& path)
{
    return WordTiming::decode(value, path);
}

} // namespace

Json TranscriptionSegment::encode() const
{
    Json out = Json::object();
    out["id"] = id;
    out["seek"] = seek;
    out["start"] = floatToJson(start);
    out["end"] = floatToJson(end);
    out["text"] = text;
    out["tokens"] = json::intArray(tokens);
    Json logProbs = Json::array();
    for (const auto& entry : tokenLogProbs)
        logProbs.push_back(encodeLogProbs(entry));
    out["tokenLogProbs"] = std::move(logProbs);
    out["temperature"] = floatToJson(temperature);
    out["avgLogprob"] = floatToJson(avgLogprob);
    out["compressionRatio"] = floatToJson(compressionRatio);
    out["noSpeechProb"] = floatToJson(noSpeechProb);
    // An absent word list omits the key, while an empty one is written as [], so decoding can tell
    // them apart.
    if (words) {
        Json list = Json::array();
        for (const WordTiming& word : *words)
            list.push_back(word.encode());
        out["words"] = std::move(list);
    }
    return out;
}

TranscriptionSegment TranscriptionSegment::decode(const Json& value, const std::string& path)
{
    using json::required;
    TranscriptionSegment out;
    out.id = required<std::int64_t>(value, path, "id");
    out.seek = required<std::int64_t>(value, path, "seek");
    out.start = required<float>(value, path, "start");
    out.end = required<float>(value, path, "end");
    out.text = required<std::string>(value, path, "text");
    out.tokens = json::readIntArray(json::member(value, path, "tokens"), json::joinPath(path, "tokens"));
    out.tokenLogProbs = json::readArray<std::map<std::int64_t, float>>(
        json::member(value, path, "tokenLogProbs"), json::joinPath(path, "tokenLogProbs"), &decodeLogProbs);
    out.temperature = required<float>(value, path, "temperature");
    out.avgLogprob = required<float>(value, path, "avgLogprob");
    out.compressionRatio = required<float>(value, path, "compressionRatio");
    out.noSpeechProb = required<float>(value, path, "noSpeechProb");
    // A null pointer means the segment has no word list, and words then stays unset.
    if (const Json* words = json::optionalMember(value, path, "words"))
        out.words = json::readArray<WordTiming>(*words, json::joinPath(path, "words"), &decodeWord);
    return out;
}

} // namespace sottovox

// Equal segments must hash alike, so only fields that take part in equality may be added here. A
// new struct field joins the defaulted equality by itself but has to be added here by hand;
// leaving it out only causes more collisions.
std::size_t std::hash<sottovox::TranscriptionSegment>::operator()(const sottovox::TranscriptionSegment& segment) const
{
    sottovox::HashCombiner combined;
    combined.add(segment.id).add(segment.seek).add(segment.start).add(segment.end).add(segment.text);
    // The length goes in before the elements, so the end of one list cannot be mistaken for the
    // start of the next field.
    combined.add(segment.tokens.size());
    for (std::int64_t token : segment.tokens)
        combined.add(token);
    combined.add(segment.tokenLogProbs.size());
    for (const auto& entry : segment.tokenLogProbs) {
        // Each map gets its own combiner, which keeps entry boundaries: two maps of one token
        // differ from one map of two. Maps iterate in key order, so equal maps feed equal
        // sequences.
        sottovox::HashCombiner map;
        for (const auto& [token, logProb] : entry)
            map.add(token).add(logProb);
        combined.mix(map.value());
    }
    combined.add(segment.temperature).add(segment.avgLogprob).add(segment.compressionRatio).add(segment.noSpeechProb);
    // Separates a missing word list from an empty one, which also compare as unequal.
    combined.add(segment.words.has_value());
    if (segment.words) {
        combined.add(segment.words->size());
        for (const auto& word : *segment.words)
            combined.mix(std::hash<sottovox::WordTiming>{}(word));
    }
    return combined.value();
}
