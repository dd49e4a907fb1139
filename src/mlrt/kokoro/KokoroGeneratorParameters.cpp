/*
 * Reads the generator's sizes from config.json or from a converted model file, and writes them to
 * such a file. Both readers turn a missing or mistyped setting into zero or an empty list and
 * leave the refusal to one shared check, so a caller gets either a complete, consistent set or an
 * error. The converter's path is fromConfig then write; loading uses fromFile, which depends on
 * write using the same keys and the same flat dilation list.
 */
#include "KokoroGeneratorParameters.h"

#include "mlrt/RegularFile.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace mlrt {

namespace {

// Shared upper limit of 65536 for rates, residual kernels, dilations, initial channels and FFT
// size; the hop is bounded by the FFT size instead.
constexpr int64_t largestSize = 1 << 16;
constexpr size_t mostStages = 4;

const char* const keyPrefix = "kokoro.istftnet.";

// An empty list fails as well, which is how a missing key is caught.
bool inRange(const std::vector<int64_t>& values, int64_t low)
{
    return !values.empty() && std::all_of(values.begin(), values.end(), [low](int64_t v) { return v >= low && v <= largestSize; });
}

Status checked(const KokoroGeneratorParameters& p, const std::string& source)
{
    auto invalid = [&](const std::string& what) { return Error{Error::Code::invalidModel, "Kokoro generator in " + source + ": " + what}; };
    // This comes first because the loop below divides by each rate and indexes both lists with one
    // counter: rates must be at least 1 and the lists equally long.
    if (!inRange(p.upsampleRates, 1) || p.upsampleRates.size() > mostStages || p.upsampleKernels.size() != p.upsampleRates.size())
        return invalid("the upsampling rates and kernels are missing or do not pair up");
    // The generator pads by (kernel - rate) / 2, and an even difference makes the output exactly
    // rate times as long. Rate 10 with kernel 20 passes with padding 5; rate 5 with kernel 10
    // fails, as 5 is odd.
    for (size_t i = 0; i < p.upsampleRates.size(); ++i) {
        const int64_t rate = p.upsampleRates[i];
        const int64_t kernel = p.upsampleKernels[i];
        if (kernel < rate || kernel % rate != 0 || (kernel - rate) % 2 != 0)
            return invalid("an upsampling kernel is not an even-padded multiple of its rate");
    }
    // Only an odd kernel can be padded by (kernel - 1) / 2 a side and keep its length, which the
    // residual connections need.
    if (!inRange(p.residualKernels, 1) || std::any_of(p.residualKernels.begin(), p.residualKernels.end(), [](int64_t k) { return k % 2 == 0; }))
        return invalid("the residual kernels are missing or not odd");
    if (!inRange(p.residualDilations, 1)
        || p.residualDilations.size() != p.residualKernels.size() * KokoroGeneratorParameters::dilationsPerBlock)
        return invalid("each residual kernel needs three dilations");
    // Every stage halves the channels, so two stages need a multiple of 4: 512 gives 256, then
    // 128. The stage limit checked above keeps the shift small.
    const int64_t stageFactor = int64_t(1) << p.upsampleRates.size();
    if (p.initialChannels < stageFactor || p.initialChannels > largestSize || p.initialChannels % stageFactor != 0)
        return invalid("the initial channels do not halve at every stage");
    // An even size gives the spectrum a Nyquist bin and whole half frames for centring. A hop
    // beyond the FFT size would leave samples that no frame covers.
    if (p.fftSize < 2 || p.fftSize > largestSize || p.fftSize % 2 != 0 || p.hop < 1 || p.hop > p.fftSize)
        return invalid("the STFT size or hop is out of range");
    if (p.upsampleScale() > largestSize)
        return invalid("the upsampling is too large");
    return {};
}

}

// Rates 10 and 6 with hop 5 give 5 * 10 * 6 = 300.
int64_t KokoroGeneratorParameters::upsampleScale() const
{
    int64_t scale = hop;
    for (const int64_t rate : upsampleRates)
        scale *= std::min(rate, largestSize);
    return scale;
}

Result<KokoroGeneratorParameters> KokoroGeneratorParameters::fromConfig(const std::string& configJson)
{
    const Result<std::string> text = RegularFile::read(configJson, RegularFile::maxModelTextBytes);
    if (!text)
        return text.error();
    // With exceptions turned off, malformed JSON parses to a discarded value that is not an
    // object, so it ends in the error below.
    const nlohmann::json config = nlohmann::json::parse(text.value(), nullptr, false);
    if (!config.is_object() || !config.contains("istftnet") || !config["istftnet"].is_object())
        return Error{Error::Code::invalidModel, configJson + " has no \"istftnet\" settings"};
    const nlohmann::json& net = config["istftnet"];
    // Zero stands for missing or not an integer, 20.0 included; it is below every minimum in
    // checked, which then refuses it.
    auto integer = [&](const char* key) { return net.contains(key) && net[key].is_number_integer() ? net[key].get<int64_t>() : 0; };
    // A bad entry becomes 0 and is not dropped, so the list keeps its length and the check sees
    // the fault.
    auto integers = [&](const char* key) {
        std::vector<int64_t> values;
        if (net.contains(key) && net[key].is_array())
            for (const nlohmann::json& v : net[key])
                values.push_back(v.is_number_integer() ? v.get<int64_t>() : 0);
        return values;
    };
    KokoroGeneratorParameters p;
    p.upsampleRates = integers("upsample_rates");
    p.upsampleKernels = integers("upsample_kernel_sizes");
    p.residualKernels = integers("resblock_kernel_sizes");
    p.initialChannels = integer("upsample_initial_channel");
    p.fftSize = integer("gen_istft_n_fft");
    p.hop = integer("gen_istft_hop_size");
    if (net.contains("resblock_dilation_sizes") && net["resblock_dilation_sizes"].is_array())
        for (const nlohmann::json& list : net["resblock_dilation_sizes"]) {
            // The length is checked list by list because the lists are flattened: lists of two and
            // four values would also total six, but shift the second block's dilations.
            if (!list.is_array() || list.size() != dilationsPerBlock)
                return Error{Error::Code::invalidModel, configJson + ": each residual block needs three dilations"};
            for (const nlohmann::json& v : list)
                p.residualDilations.push_back(v.is_number_integer() ? v.get<int64_t>() : 0);
        }
    if (Status fits = checked(p, configJson); !fits)
        return fits.error();
    return p;
}

Result<KokoroGeneratorParameters> KokoroGeneratorParameters::fromFile(const GgufFile& file)
{
    const std::string prefix = keyPrefix;
    KokoroGeneratorParameters p;
    // No defaults are supplied here: an absent key becomes an empty list or 0 and fails the same
    // check as a bad config.
    p.upsampleRates = file.integers(prefix + "upsample_rates").value_or(std::vector<int64_t>{});
    p.upsampleKernels = file.integers(prefix + "upsample_kernel_sizes").value_or(std::vector<int64_t>{});
    p.residualKernels = file.integers(prefix + "resblock_kernel_sizes").value_or(std::vector<int64_t>{});
    p.residualDilations = file.integers(prefix + "resblock_dilation_sizes").value_or(std::vector<int64_t>{});
    p.initialChannels = file.integer(prefix + "upsample_initial_channel").value_or(0);
    p.fftSize = file.integer(prefix + "gen_istft_n_fft").value_or(0);
    p.hop = file.integer(prefix + "gen_istft_hop_size").value_or(0);
    if (Status fits = checked(p, "the model file"); !fits)
        return fits.error();
    return p;
}

// Stores the fields as they stand, without checking them; the dilations stay one flat list, the
// form fromFile expects.
void KokoroGeneratorParameters::write(GgufModelWriter& writer) const
{
    const std::string prefix = keyPrefix;
    writer.setIntegers(prefix + "upsample_rates", upsampleRates);
    writer.setIntegers(prefix + "upsample_kernel_sizes", upsampleKernels);
    writer.setIntegers(prefix + "resblock_kernel_sizes", residualKernels);
    writer.setIntegers(prefix + "resblock_dilation_sizes", residualDilations);
    writer.setInteger(prefix + "upsample_initial_channel", initialChannels);
    writer.setInteger(prefix + "gen_istft_n_fft", fftSize);
    writer.setInteger(prefix + "gen_istft_hop_size", hop);
}

}
