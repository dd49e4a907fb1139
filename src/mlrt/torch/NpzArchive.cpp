#include "NpzArchive.h"

#include "NpyArray.h"
#include "ZipArchive.h"

namespace mlrt::NpzArchive {

Result<std::map<std::string, StoredTensor>> open(const std::string& path)
{
    Result<ZipArchive> archive = ZipArchive::open(path);
    if (!archive)
        return archive.error();
    std::map<std::string, StoredTensor> arrays;
    for (const ZipArchive::Entry& entry : archive.value().entries()) {
        const std::string& name = entry.name;
        if (name.size() <= 4 || name.compare(name.size() - 4, 4, ".npy") != 0)
            continue;
        Result<ZipArchive::Bytes> bytes = archive.value().read(entry);
        if (!bytes)
            return bytes.error();
        Result<StoredTensor> array = NpyArray::parse(bytes.value(), path + ":" + name);
        if (!array)
            return array.error();
        arrays.emplace(name.substr(0, name.size() - 4), std::move(array.value()));
    }
    return arrays;
}

}
