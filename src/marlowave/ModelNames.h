/*
 * Holds model names as constants grouped by family, each group with a requiredModels function that
 * gives its set. Base names gain the ".mlmodelc" extension to become file names, and the offline
 * diarizer also puts its sub-folder in front. getRequiredModelNames maps a repository to one of
 * those sets, so a new model must be added both as a constant and in its family's set.
 */
#pragma once

#include "Repo.h"

#include <array>
#include <optional>
#include <set>
#include <string>

namespace marlowave {

// File names of every model family and the models a download of each repository must fetch.
struct ModelNames {
    struct Diarizer {
        static inline const std::string segmentation = "pyannote_segmentation";
        static inline const std::string embedding = "wespeaker_v2";
        // Built from the base name above, which must stay declared first: these inline statics are
        // initialised in the order they are declared.
        static inline const std::string segmentationFile = segmentation + ".mlmodelc";
        static inline const std::string embeddingFile = embedding + ".mlmodelc";
        static const std::set<std::string>& requiredModels();
    };

    // Kept locally in a sub-folder of the diarizer repository's folder.
    struct OfflineDiarizer {
        static inline const std::string subdirectory = "speaker-diarization-offline";
        static inline const std::string segmentation = "Segmentation";
        static inline const std::string fbank = "FBank";
        static inline const std::string embedding = "Embedding";
        static inline const std::string pldaRho = "PldaRho";
        static inline const std::string segmentationFile = segmentation + ".mlmodelc";
        static inline const std::string fbankFile = fbank + ".mlmodelc";
        static inline const std::string embeddingFile = embedding + ".mlmodelc";
        static inline const std::string pldaRhoFile = pldaRho + ".mlmodelc";
        // The offline set is made of these paths and not of the bare file names, so its entries
        // read "speaker-diarization-offline/Segmentation.mlmodelc".
        static inline const std::string segmentationPath = subdirectory + "/" + segmentationFile;
        static inline const std::string fbankPath = subdirectory + "/" + fbankFile;
        static inline const std::string embeddingPath = subdirectory + "/" + embeddingFile;
        static inline const std::string pldaRhoPath = subdirectory + "/" + pldaRhoFile;
        static const std::set<std::string>& requiredModels();
    };

    // The same names serve both Parakeet versions.
    struct ASR {
        static inline const std::string preprocessor = "Preprocessor";
        static inline const std::string encoder = "Encoder";
        static inline const std::string decoder = "Decoder";
        static inline const std::string joint = "JointDecision";
        // Already carries its extension, and is not an entry of requiredModels, which lists the
        // four ".mlmodelc" names.
        static inline const std::string vocabulary = "parakeet_vocab.json";
        static inline const std::string preprocessorFile = preprocessor + ".mlmodelc";
        static inline const std::string encoderFile = encoder + ".mlmodelc";
        static inline const std::string decoderFile = decoder + ".mlmodelc";
        static inline const std::string jointFile = joint + ".mlmodelc";
        static const std::set<std::string>& requiredModels();
    };

    struct VAD {
        static inline const std::string sileroVad = "silero-vad-unified-256ms-v6.0.0";
        static inline const std::string sileroVadFile = sileroVad + ".mlmodelc";
        static const std::set<std::string>& requiredModels();
    };

    struct TTS {
        enum class Variant { fiveSecond, fifteenSecond };
        // requiredModels loops over this array, so a new enumerator must be added here too, and
        // given its own branch in fileName and maxDurationSeconds, which treat everything but
        // fiveSecond as the fifteen-second model.
        static constexpr std::array<Variant, 2> allVariants{Variant::fiveSecond, Variant::fifteenSecond};
        static constexpr Variant defaultVariant = Variant::fifteenSecond;
        static int maxDurationSeconds(Variant variant);
        static std::string fileName(Variant variant);
        static std::string defaultModelFile() { return fileName(defaultVariant); }
        static std::set<std::string> requiredModels();
    };

    // Only the diarizer looks at the variant, and only the exact text "offline" picks the offline set.
    static std::set<std::string> getRequiredModelNames(Repo repo, const std::optional<std::string>& variant);
};

}
