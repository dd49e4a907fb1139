#pragma once

#include "StoredTensor.h"

#include "mlrt/Result.h"

#include <map>
#include <string>

namespace mlrt {

// numpy's .npz: a zip of .npy files, stored or deflated. Arrays are named without the ".npy".
namespace NpzArchive {

Result<std::map<std::string, StoredTensor>> open(const std::string& path);

}

}
