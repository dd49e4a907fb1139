#pragma once

#include "mlrt/Result.h"

#include <string>

namespace mlrt {

// The diarisers' model sets, converted from the published checkpoints into a repository folder:
// online: "pyannote_segmentation.mlmodelc" (one window) and "wespeaker_v2.mlmodelc" (from audio);
// offline: "speaker-diarization-offline/" with "Segmentation.mlmodelc" (1 to 32 windows),
// "FBank.mlmodelc", "Embedding.mlmodelc" (from features) and "PldaRho.mlmodelc", plus the repository's
// "plda-parameters.json".
namespace DiarisationConverter {

inline const std::string onlineSegmentation = "pyannote_segmentation.mlmodelc";
inline const std::string onlineEmbedding = "wespeaker_v2.mlmodelc";
inline const std::string offlineFolder = "speaker-diarization-offline";
inline const std::string offlineSegmentation = "Segmentation.mlmodelc";
inline const std::string offlineFbank = "FBank.mlmodelc";
inline const std::string offlineEmbedding = "Embedding.mlmodelc";
inline const std::string offlinePlda = "PldaRho.mlmodelc";
inline const std::string pldaParameters = "plda-parameters.json";

// The filter-bank model has no weights; folder is the "<name>.mlmodelc" to write.
Status writeFbank(const std::string& folder);
Status convertOnline(const std::string& segmentationCheckpoint, const std::string& embeddingCheckpoint,
                     const std::string& repository);
Status convertOffline(const std::string& segmentationCheckpoint, const std::string& embeddingCheckpoint,
                      const std::string& transformNpz, const std::string& pldaNpz, const std::string& repository);

}

}
