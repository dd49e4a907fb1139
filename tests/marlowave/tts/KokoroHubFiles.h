#pragma once

#include "../FakeHub.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

// A generated vocabulary, lexicon and voice on the fake hub, in the repository's layout.
inline std::vector<std::string> kokoroTestTokens()
{
    std::vector<std::string> tokens{" ", ",", ".", "!", "?", "\u02C8", "\u02CC", "\u02D0"};
    for (const char* token : {"a", "b", "d", "e", "f", "h", "i", "j", "k", "l", "m", "n", "o", "p", "r", "s", "t", "u", "v",
                              "w", "z", "\u0259", "\u025B", "\u026A", "\u028A", "\u028C", "\u0251", "\u0254", "\u00E6",
                              "\u0283", "\u0292", "\u03B8", "\u00F0", "\u014B", "\u02A7", "\u02A4", "\u025A", "\u025D"})
        tokens.push_back(token);
    return tokens;
}

inline void serveKokoroFiles(const FakeHub& hub, int voiceWidth)
{
    nlohmann::json vocab = nlohmann::json::object();
    int id = 1;
    for (const std::string& token : kokoroTestTokens())
        vocab[token] = id++;
    const std::string repo = "Kestrelin/kokoro-82m-coreml/";
    hub.addFile(repo + "vocab_index.json", nlohmann::json{{"vocab", vocab}}.dump());
    const nlohmann::json lexicon{{"lower", {{"hello", {"h", "\u0259", "l", "\u02C8", "o", "\u028A"}}, {"world", {"w", "\u025D", "l", "d"}}}},
                                 {"caseSensitive", nlohmann::json::object()}};
    hub.addFile(repo + "us_lexicon_cache.json", lexicon.dump());
    nlohmann::json voice = nlohmann::json::object();
    for (int count = 3; count <= 40; ++count)
        voice[std::to_string(count)] = std::vector<float>(static_cast<std::size_t>(voiceWidth), 0.01f * static_cast<float>(count));
    hub.addFile(repo + "voices/bf_emma.json", voice.dump());
    hub.addFile(repo + "voices/am_adam.json", voice.dump());
}
