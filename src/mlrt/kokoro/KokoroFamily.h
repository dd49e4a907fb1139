#pragma once

#include "KokoroAcousticGraph.h"
#include "KokoroTextGraph.h"

#include "mlrt/GgufFile.h"
#include "mlrt/ModelDescription.h"
#include "mlrt/ModelFamily.h"

#include <memory>
#include <string>

namespace mlrt {

// The Kokoro models "kokoro_21_5s" and "kokoro_21_15s": token ids with their mask, a voice row and the
// harmonic phases in; audio padded to the model's length and its valid length out. Durations are
// rounded on the host, then the acoustic graph runs at the real frame count.
class KokoroFamily : public ModelFamily {
public:
    static const std::string shortFamily;
    static const std::string longFamily;

    static bool knows(const std::string& family);
    static Result<std::unique_ptr<ModelFamily>> create(const GgufFile& file, const ModelDescription& description,
                                                       std::shared_ptr<Weights> weights, int threads);
    // The description a converted model of that many tokens and seconds of audio carries.
    static ModelDescription describe(const std::string& family, int64_t tokens, int64_t style, int64_t seconds);

    Result<DictionaryFeatureProvider> predict(const FeatureProvider& inputs) override;

private:
    KokoroFamily(ModelDescription description, KokoroHyperParameters parameters, KokoroGeneratorParameters generator,
                 std::shared_ptr<Weights> weights, int threads);

    ModelDescription m_description;
    KokoroHyperParameters m_parameters;
    KokoroTextGraph m_text;
    KokoroAcousticGraph m_acoustic;
    int64_t m_tokens;
    int64_t m_samples;
};

}
