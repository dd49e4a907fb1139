#pragma once

#include "../FakeHub.h"
#include "../ReadFile.h"
#include "KokoroFolder.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

// Generated Kokoro sources on the fake hub: the checkpoint's config, the pronunciation dictionaries,
// and a small random checkpoint in the published layout.
inline std::vector<std::string> kokoroTestTokens()
{
    std::vector<std::string> tokens{" ", ",", ".", "!", "?", "\u02C8", "\u02CC", "\u02D0"};
    for (const char* token : {"a", "b", "d", "e", "f", "h", "i", "j", "k", "l", "m", "n", "o", "p", "r", "s", "t", "u", "v",
                              "w", "z", "\u0259", "\u025B", "\u026A", "\u028A", "\u028C", "\u0251", "\u0254", "\u00E6",
                              "\u0283", "\u0292", "\u03B8", "\u00F0", "\u014B", "\u02A7", "\u02A4", "\u025A", "\u025D"})
        tokens.push_back(token);
    return tokens;
}

inline const std::string kokoroCheckpointRepo = "hexgrad/Kokoro-82M/";

inline void serveKokoroDictionaries(const FakeHub& hub, const nlohmann::json& gold, const nlohmann::json& silver)
{
    // The dictionaries' address names a repository path the hub serves as "owner/name/path".
    hub.addFile("hexgrad/misaki/misaki/data/us_gold.json", gold.dump());
    hub.addFile("hexgrad/misaki/misaki/data/us_silver.json", silver.dump());
}

// The vocabulary (in the checkpoint's config.json) and the dictionaries on the hub; two voices of the
// stand-in models' width in the cache, since published voice packs are 256 wide.
inline void serveKokoroFiles(const FakeHub& hub, int voiceWidth)
{
    nlohmann::json vocab = nlohmann::json::object();
    int id = 1;
    for (const std::string& token : kokoroTestTokens())
        vocab[token] = id++;
    hub.addFile(kokoroCheckpointRepo + "config.json", nlohmann::json{{"vocab", vocab}}.dump());
    serveKokoroDictionaries(hub, {{"hello", "h\u0259l\u02C8o\u028A"}, {"world", "w\u025Dld"}}, nlohmann::json::object());
    nlohmann::json voice = nlohmann::json::object();
    for (int count = 3; count <= 40; ++count)
        voice[std::to_string(count)] = std::vector<float>(static_cast<std::size_t>(voiceWidth), 0.01f * static_cast<float>(count));
    const std::filesystem::path voices = std::filesystem::path(marlowave::TtsModels::cacheDirectoryURL().value()) / "Models/kokoro/voices";
    writeText(voices / "bf_emma.json", voice.dump());
    writeText(voices / "am_adam.json", voice.dump());
}

// A small random checkpoint of the published style width, laid out as published (config.json,
// kokoro-v1_0.pth, voices/af_heart.pt); made once per test program.
inline const std::filesystem::path& generatedCheckpoint()
{
    static const std::filesystem::path folder = [] {
        // Inside the test program's home, which goes when the program ends.
        const auto made = std::filesystem::path(std::getenv("HOME")) / "kokoro-checkpoint";
        std::filesystem::remove_all(made);
        std::filesystem::create_directories(made);
        const std::string command = "KOKORO_STYLE_DIM=128 /usr/bin/python3 " + std::string(KOKORO_MODEL_SCRIPT) + " " + made.string() + " >/dev/null";
        if (std::system(command.c_str()) == 0) {
            std::filesystem::rename(made / "kokoro.pth", made / "kokoro-v1_0.pth");
            std::filesystem::rename(made / "voices/af_tiny.pt", made / "voices/af_heart.pt");
        }
        return made;
    }();
    return folder;
}

inline void serveCheckpoint(const FakeHub& hub)
{
    for (const char* file : {"config.json", "kokoro-v1_0.pth", "voices/af_heart.pt"})
        hub.addFile(kokoroCheckpointRepo + file, readFile(generatedCheckpoint() / file));
}
