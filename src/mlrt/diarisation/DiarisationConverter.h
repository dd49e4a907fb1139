#pragma once

#include "mlrt/Result.h"

#include <string>

namespace mlrt {

// The diarisers' model sets, converted from the published files into a repository folder:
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
inline const std::string transformFile = "xvec_transform.npz";
inline const std::string pldaFile = "plda.npz";

// The filter-bank model has no weights; folder is the "<name>.mlmodelc" to write.
Status writeFbank(const std::string& folder);
// Each published file into every model made from it, inside the repository folder:
// the segmentation checkpoint into both diarisers' segmentation models;
Status convertSegmentation(const std::string& checkpoint, const std::string& repository);
// the speaker-embedding checkpoint into the online embedding model and the offline FBank and Embedding;
Status convertEmbedding(const std::string& checkpoint, const std::string& repository);
// a folder holding "xvec_transform.npz" and "plda.npz" into PldaRho and the PLDA parameter file.
Status convertPlda(const std::string& npzFolder, const std::string& repository);

}

}
