/*
 * Turns the file-name constants of each model family into a set, and getRequiredModelNames picks
 * the set for a repository. The Diarizer, OfflineDiarizer, ASR and VAD sets are shared and handed
 * out by reference, while the TTS set is rebuilt on each call from its variants. The selector
 * returns by value, so its caller owns a copy either way.
 */
#include "ModelNames.h"

namespace marlowave {

// Function-local statics: made once, on first use, safely under concurrent first calls.
const std::set<std::string>& ModelNames::Diarizer::requiredModels()
{
    static const std::set<std::string> names{segmentationFile, embeddingFile};
    return names;
}

const std::set<std::string>& ModelNames::OfflineDiarizer::requiredModels()
{
    static const std::set<std::string> names{segmentationPath, fbankPath, embeddingPath, pldaRhoPath};
    return names;
}

const std::set<std::string>& ModelNames::ASR::requiredModels()
{
    static const std::set<std::string> names{preprocessorFile, encoderFile, decoderFile, jointFile};
    return names;
}

const std::set<std::string>& ModelNames::VAD::requiredModels()
{
    static const std::set<std::string> names{sileroVadFile};
    return names;
}

int ModelNames::TTS::maxDurationSeconds(Variant variant)
{
    return variant == Variant::fiveSecond ? 5 : 15;
}

std::string ModelNames::TTS::fileName(Variant variant)
{
    return variant == Variant::fiveSecond ? "kokoro_21_5s.mlmodelc" : "kokoro_21_15s.mlmodelc";
}

std::set<std::string> ModelNames::TTS::requiredModels()
{
    std::set<std::string> names;
    for (Variant variant : allVariants)
        names.insert(fileName(variant));
    return names;
}

std::set<std::string> ModelNames::getRequiredModelNames(Repo repo, const std::optional<std::string>& variant)
{
    switch (repo) {
    case Repo::vad: return VAD::requiredModels();
    case Repo::parakeet:
    case Repo::parakeetV2: return ASR::requiredModels();
    case Repo::diarizer:
        // A missing variant compares unequal to "offline" and so gets the plain diarizer set, as
        // does any other text.
        return variant == std::optional<std::string>("offline") ? OfflineDiarizer::requiredModels()
                                                                : Diarizer::requiredModels();
    case Repo::kokoro: return TTS::requiredModels();
    }
    // Reached only by a Repo value that no case names; the answer is then an empty set.
    return {};
}

}
