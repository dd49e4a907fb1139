/*
 * Saves the finished embeddings of a run as JSON and clears away side files of earlier exports.
 * Each embedding is paired by index with its cluster, the list is encoded in memory, and the bytes
 * then go through a side file that takes the destination's place on commit. Encoding comes first,
 * so a value that cannot be encoded ends the export before the disk is touched.
 */
#include "EmbeddingExport.h"

#include "ExportPayload.h"
#include "marlowave/LeftoverFiles.h"

#include <mlrt/FileReplacement.h>

#include <filesystem>

namespace marlowave {

namespace {

// How FileReplacement names its side files: DEST.partial-RANDOM.
const std::string partialMark = ".partial-";

OfflineDiarizationError exportFailed(std::string message)
{
    return {OfflineDiarizationError::Case::exportFailed, std::move(message)};
}

// Replaced whole, so a reader never meets half an export; the side file is locked while it is written,
// so a later run tells it from a killed run's leftover.
std::optional<OfflineDiarizationError> replaceFile(const std::string& path, const std::string& bytes)
{
    // The order is begin, lock, write, commit. The commit is what changes the destination, so it
    // runs after a write that succeeded, and a failure of either step is reported from the same
    // status.
    mlrt::Result<mlrt::FileReplacement> replacement = mlrt::FileReplacement::begin(path);
    if (!replacement)
        return exportFailed(replacement.error().message);
    LeftoverFiles::lock(replacement.value().descriptor());
    mlrt::Status done = replacement.value().write(bytes);
    if (done)
        done = replacement.value().commit();
    if (!done)
        return exportFailed(done.error().message);
    return std::nullopt;
}

}

std::optional<OfflineDiarizationError> exportEmbeddings(const std::vector<TimedEmbedding>& embeddings,
                                                        const std::vector<int>& assignments, const std::string& path,
                                                        const AppLogger& logger)
{
    std::vector<ExportPayload> payloads;
    payloads.reserve(embeddings.size());
    // With 5 embeddings and 3 assignments, the last two are exported with cluster −1.
    for (std::size_t i = 0; i < embeddings.size(); ++i)
        payloads.push_back(ExportPayload::from(embeddings[i], i < assignments.size() ? assignments[i] : -1));
    const Result<std::string> encoded = ExportPayload::encodeList(payloads);
    if (!encoded)
        return exportFailed(encoded.error().description());
    if (auto failure = replaceFile(path, encoded.value()))
        return failure;
    logger.info("Exported " + std::to_string(payloads.size()) + " embeddings to " + path);
    return std::nullopt;
}

int removeExportLeftovers(const std::string& path)
{
    const std::filesystem::path destination(path);
    // A bare file name has no parent path, so its side files are looked for in the current folder.
    // For "out/run.json" the folder is "out" and the name prefix is "run.json.partial-".
    const std::filesystem::path folder = destination.has_parent_path() ? destination.parent_path() : ".";
    return LeftoverFiles::remove(folder.string(), destination.filename().string() + partialMark, "");
}

}
