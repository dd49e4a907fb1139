#pragma once

#include "StoredTensor.h"

#include "mlrt/Result.h"

#include <map>
#include <string>

namespace mlrt {

// numpy's .npz: a zip of .npy files, stored or deflated. Arrays are named without the ".npy". Of each entry
// only the header and the elements it describes are held, whatever size the zip says the entry is.
namespace NpzArchive {

Result<std::map<std::string, StoredTensor>> open(const std::string& path);

}

}
