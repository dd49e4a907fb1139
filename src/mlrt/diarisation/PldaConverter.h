#pragma once

#include "mlrt/Result.h"

#include <string>

namespace mlrt {

// The x-vector transform and PLDA of pyannote's offline pipeline (two npz files) into a PldaRho model
// folder and the PLDA parameter file. The generalised eigenproblem of the between- and within-speaker
// covariances is solved here, once, in double precision: the model gets the transform, the parameter
// file the variances (largest first), as base64 of little-endian f32 under tensors/psi/data_base64.
namespace PldaConverter {

Status convert(const std::string& transformNpz, const std::string& pldaNpz, const std::string& folder,
               const std::string& parametersJson);

}

}
