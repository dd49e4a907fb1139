/*
 * Records where a converted model came from: of maps and digests each input file, stopping at the
 * first error, and addTo writes the collected names, digests and licence into the model's
 * metadata.
 */
#include "LicensedSource.h"

#include "mlrt/MappedFile.h"

namespace mlrt {

Result<LicensedSource> LicensedSource::of(const std::vector<std::string>& paths, std::string licence)
{
    LicensedSource source{{}, std::move(licence)};
    for (const std::string& path : paths) {
        Result<MappedFile> file = MappedFile::open(path);
        if (!file)
            return file.error();
        Result<ModelSource> digest = ModelSource::of(path, file.value().data(), file.value().size());
        if (!digest)
            return digest.error();
        source.files.push_back(digest.value());
    }
    return source;
}

void LicensedSource::addTo(GgufModelWriter& writer) const
{
    ModelSource joined;
    for (const ModelSource& file : files) {
        // Names and digests are joined in the same order, so the n-th digest belongs to the n-th
        // name: "a.npz; b.npz" goes with "<digest a>; <digest b>".
        joined.fileName += (joined.fileName.empty() ? "" : "; ") + file.fileName;
        joined.sha256 += (joined.sha256.empty() ? "" : "; ") + file.sha256;
    }
    joined.addTo(writer);
    writer.setString(licenceKey, licence);
}

}
