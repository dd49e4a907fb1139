#pragma once

#include "marlowave/RepoConversion.h"
#include "marlowave/Result.h"

#include <cstdint>
#include <string>
#include <vector>

namespace marlowave {

// Where the Kokoro folder comes from: no hub publishes it in this runtime's format, so the public
// checkpoint (model, config, voices) is fetched from the hub and converted here, and the lexicon is
// made from misaki's published English dictionaries, fetched from that project's repository.
namespace KokoroSources {

inline const std::string repository = "hexgrad/Kokoro-82M";
// The checkpoint's revision the pins below describe.
inline const std::string revision = "f3ff3571791e39611d31c381e3a41a3af07b4987";
inline const std::string checkpointFile = "kokoro-v1_0.pth";
inline const std::string dictionaryCommit = "fba1236595f2d2bf21d414ba6e57d25256afada3";
inline const std::string defaultDictionaryURL =
    "https://raw.githubusercontent.com/hexgrad/misaki/" + dictionaryCommit + "/misaki/data";
// Overrides defaultDictionaryURL, for a mirror or a test server.
inline constexpr const char* dictionaryURLVariable = "KOKORO_DICTIONARY_URL";

struct Pin {
    std::string file;
    std::int64_t bytes = -1;  // -1: not pinned
    std::string sha256;       // empty: not pinned
};
// The published files' sizes and digests, checked after a transfer from their published places;
// a mirror or a test server named through the environment serves files of its own.
const std::vector<Pin>& pins();
// The file at `path` against the pin of `file` (its name in the sources); a file without a pin passes.
Status checkPin(const std::string& file, const std::string& path);

std::string dictionaryURL();
// The checkpoint, its config and the default voice, converted into both models, the vocabulary, the
// voice and the lexicon.
const RepoConversion& conversion();
// Each piece alone, into the Kokoro folder, for a folder that lost it.
Status makeLexicon(const std::string& folder);
Status makeVocabulary(const std::string& folder);
// One voice pack of the checkpoint as the synthesiser's voice JSON.
Result<std::string> voiceJson(const std::string& voice);

}

}
