/*
 * Supplies test data for loads that must fail. A test saves the two speakers, parses the file,
 * passes it to a record's spoil, writes the returned text back and expects the record's reason in
 * the error. The spoiling functions take file[0] to be A and file[1] to be B, while the messages
 * count speakers from 1, so B is "speaker 2".
 */
#pragma once

#include "online/SpeakerDatabaseFile.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// Saved files that a save could never write back, each made by spoiling the saved database of speakers A
// and B (B with one history entry), with the words a load refuses it with.
namespace unsaveable {

inline const char* segment = "9A6C1E2B-0000-4000-8000-000000000001";

// A print of length 1 along one axis, so prints of different indexes are at right angles. The
// index must be below embeddingSize, as it is not checked.
inline std::vector<float> axis(std::size_t index)
{
    std::vector<float> print(marlowave::SpeakerManager::embeddingSize, 0.0f);
    print[index] = 1.0f;
    return print;
}

inline void saveTwoSpeakers(const std::filesystem::path& path)
{
    marlowave::SpeakerManager database;
    database.upsertSpeaker("A", axis(1), 2.0f);
    database.upsertSpeaker("B", axis(2), 3.0f,
                           {marlowave::RawEmbedding(segment, axis(2), std::chrono::system_clock::now())}, 2);
    // A failed assertion leaves only this function, and the calling test carries on.
    ASSERT_EQ(marlowave::SpeakerDatabaseFile::save(path.string(), database), std::nullopt);
}

struct Record {
    const char* name;
    // Takes the document by value, so spoiling never touches the caller's copy, and returns text,
    // so a case need not build on the document at all.
    std::function<std::string(nlohmann::json)> spoil;
    std::string reason;
};

// B's history print replaced by `print`.
inline std::function<std::string(nlohmann::json)> historyPrint(nlohmann::json print)
{
    // The print is captured by value because the returned function outlives this call.
    return [print](nlohmann::json file) {
        file[1]["rawEmbeddings"][0]["embedding"] = print;
        return file.dump();
    };
}

inline std::string historyPrintOf(std::size_t count)
{
    return "speaker 2 (id B) has a history print (segment " + std::string(segment) + ") of " + std::to_string(count) +
           " values, not 256";
}

inline std::vector<Record> records()
{
    // Begins the reasons for records that fail while being decoded. These give the speaker's
    // position but not the id, unlike the reasons for a wrong count.
    const std::string unreadable = "speaker 2: The speaker cannot be read: ";
    nlohmann::json withText = axis(2);
    // The print still has 256 items, so the text among them is the only thing wrong.
    withText[3] = "0.5";
    return {
        {"a short print",
         [](nlohmann::json file) {
             file[1]["currentEmbedding"] = std::vector<float>(128, 0.1f);
             return file.dump();
         },
         "speaker 2 (id B) has a voice print of 128 values, not 256"},
        {"a repeated id",
         [](nlohmann::json file) {
             file[1]["id"] = "A";
             return file.dump();
         },
         "speaker 2 repeats the id A of speaker 1"},
        {"a print beyond a float's range",
         [](nlohmann::json file) {
             // 1e308 fits a double, so the JSON itself parses, but a float ends near 3.4e38.
             file[0]["currentEmbedding"][5] = 1e308;
             return file.dump();
         },
         "speaker 1: The speaker cannot be read: \"currentEmbedding\" holds a number beyond a float's range"},
        {"a history print beyond a float's range",
         [](nlohmann::json file) {
             file[1]["rawEmbeddings"][0]["embedding"][3] = -1e300;
             return file.dump();
         },
         unreadable + "\"embedding\" holds a number beyond a float's range"},
        {"a short history print", historyPrint(std::vector<float>(255, 0.0625f)), historyPrintOf(255)},
        {"a long history print", historyPrint(std::vector<float>(257, 0.0625f)), historyPrintOf(257)},
        {"an empty history print", historyPrint(nlohmann::json::array()), historyPrintOf(0)},
        {"a short print later in the history",
         [](nlohmann::json file) {
             // The first entry stays valid and the short one follows it, so the reason must name
             // the second segment.
             nlohmann::json entry = file[1]["rawEmbeddings"][0];
             entry["segmentId"] = "9A6C1E2B-0000-4000-8000-000000000002";
             entry["embedding"] = std::vector<float>(128, 0.0625f);
             file[1]["rawEmbeddings"].push_back(entry);
             return file.dump();
         },
         "speaker 2 (id B) has a history print (segment 9A6C1E2B-0000-4000-8000-000000000002) of 128 values, not 256"},
        {"a history print holding text", historyPrint(withText), unreadable + "\"embedding\" is not an array of numbers"},
        {"a history print that is a number", historyPrint(0.5), unreadable + "\"embedding\" is not an array of numbers"},
        {"a history entry without its print",
         [](nlohmann::json file) {
             file[1]["rawEmbeddings"][0].erase("embedding");
             return file.dump();
         },
         unreadable + "missing key \"embedding\""},
        {"nesting 100,000 deep",
         [](nlohmann::json) { return std::string(100000, '[') + std::string(100000, ']'); },
         "it nests deeper than 32 levels"},
    };
}

}
