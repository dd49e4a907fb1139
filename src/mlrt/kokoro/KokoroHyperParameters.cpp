/*
 * Loads the network's sizes from config.json or a converted model file and stores them in the
 * latter. One table of keys and member pointers drives reading, checking and writing, so a size
 * added there is covered by all of them. Values pass the shared check before either reader returns
 * them.
 */
#include "KokoroHyperParameters.h"

#include "mlrt/RegularFile.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <utility>

namespace mlrt {

namespace {

using Field = std::pair<const char*, int64_t KokoroHyperParameters::*>;

// Key in config.json (a dotted path), the same key under "kokoro." in the converted file.
const std::array<Field, 11> fields{{
    {"n_token", &KokoroHyperParameters::tokens},
    {"plbert.embedding_size", &KokoroHyperParameters::embedding},
    {"plbert.hidden_size", &KokoroHyperParameters::textState},
    {"plbert.num_attention_heads", &KokoroHyperParameters::textHeads},
    {"plbert.intermediate_size", &KokoroHyperParameters::textFeedForward},
    {"plbert.num_hidden_layers", &KokoroHyperParameters::textLayers},
    {"plbert.max_position_embeddings", &KokoroHyperParameters::positions},
    {"hidden_dim", &KokoroHyperParameters::hidden},
    {"style_dim", &KokoroHyperParameters::style},
    {"n_layer", &KokoroHyperParameters::durationLayers},
    {"max_dur", &KokoroHyperParameters::maxDuration},
}};

// The text encoder's embedding width is not always written out; this is its usual value.
constexpr int64_t defaultEmbedding = 128;
// Upper limit for each setting: 1048576.
constexpr int64_t largestSize = 1 << 20;

// The range loop must run first, since it rules out zero heads before the modulo. A state of 768
// with 12 heads passes at 64 each; an odd hidden size fails because it cannot be split between two
// directions.
Status checked(const KokoroHyperParameters& p, const std::string& source)
{
    for (const auto& [key, member] : fields)
        if (p.*member < 1 || p.*member > largestSize)
            return Error{Error::Code::invalidModel, std::string("Kokoro setting ") + key + " in " + source + " is missing or out of range"};
    if (p.textState % p.textHeads != 0 || p.hidden % 2 != 0)
        return Error{Error::Code::invalidModel, "Kokoro sizes in " + source + " do not divide into heads or directions"};
    return {};
}

}

Result<KokoroHyperParameters> KokoroHyperParameters::fromConfig(const std::string& configJson)
{
    const Result<std::string> text = RegularFile::read(configJson, RegularFile::maxModelTextBytes);
    if (!text)
        return text.error();
    const nlohmann::json config = nlohmann::json::parse(text.value(), nullptr, false);
    if (!config.is_object())
        return Error{Error::Code::corruptFile, configJson + " is not a JSON object"};
    KokoroHyperParameters p;
    // Set before the loop so that a value in the config replaces it. The other sizes start at 0
    // and are refused if the config lacks them.
    p.embedding = defaultEmbedding;
    for (const auto& [key, member] : fields) {
        // "plbert.hidden_size" becomes the JSON pointer "/plbert/hidden_size"; the leading slash
        // is required by the pointer syntax. Testing contains first keeps at from throwing on an
        // absent path.
        std::string path = "/" + std::string(key);
        std::replace(path.begin(), path.end(), '.', '/');
        const nlohmann::json::json_pointer pointer(path);
        if (config.contains(pointer) && config.at(pointer).is_number_integer())
            p.*member = config.at(pointer).get<int64_t>();
    }
    if (Status fits = checked(p, configJson); !fits)
        return fits.error();
    return p;
}

Result<KokoroHyperParameters> KokoroHyperParameters::fromFile(const GgufFile& file)
{
    KokoroHyperParameters p;
    // The embedding width gets no default here, because write stores every field of the table; a
    // missing key becomes 0 and is refused.
    for (const auto& [key, member] : fields)
        p.*member = file.integer(std::string("kokoro.") + key).value_or(0);
    if (Status fits = checked(p, "the model file"); !fits)
        return fits.error();
    return p;
}

void KokoroHyperParameters::write(GgufModelWriter& writer) const
{
    // Dots stay in the key, as in "kokoro.plbert.hidden_size", unlike the pointer form used for
    // config.json.
    for (const auto& [key, member] : fields)
        writer.setInteger(std::string("kokoro.") + key, this->*member);
}

}
