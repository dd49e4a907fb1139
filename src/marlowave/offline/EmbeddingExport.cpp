#include "EmbeddingExport.h"

#include "ExportPayload.h"
#include "marlowave/LeftoverFiles.h"
#include "marlowave/Uuid.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <unistd.h>

namespace marlowave {

namespace {

const std::string partialMark = ".partial-";

OfflineDiarizationError exportFailed(std::string message)
{
    return {OfflineDiarizationError::Case::exportFailed, std::move(message)};
}

std::string systemError(const std::string& action, const std::string& path, int error)
{
    return action + " " + path + ": " + std::strerror(error);
}

// Writes a side file next to `path` and renames it over, so a reader never meets half an export.
std::optional<OfflineDiarizationError> replaceFile(const std::string& path, const std::string& bytes)
{
    // A fresh name, created with the usual permissions under the user's umask.
    const std::string partial = path + partialMark + makeUuid();
    const int descriptor = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor < 0)
        return exportFailed(systemError("cannot create a file beside", path, errno));
    LeftoverFiles::lock(descriptor);
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(descriptor, bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            const int error = count < 0 ? errno : EIO;
            ::close(descriptor);
            std::remove(partial.c_str());
            return exportFailed(systemError("cannot write", partial, error));
        }
        written += static_cast<std::size_t>(count);
    }
    const bool closed = ::close(descriptor) == 0;
    if (!closed || std::rename(partial.c_str(), path.c_str()) != 0) {
        const int error = errno;
        std::remove(partial.c_str());
        return exportFailed(systemError("cannot replace", path, error));
    }
    return std::nullopt;
}

}

std::optional<OfflineDiarizationError> exportEmbeddings(const std::vector<TimedEmbedding>& embeddings,
                                                        const std::vector<int>& assignments, const std::string& path,
                                                        const AppLogger& logger)
{
    std::vector<ExportPayload> payloads;
    payloads.reserve(embeddings.size());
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
    const std::filesystem::path folder = destination.has_parent_path() ? destination.parent_path() : ".";
    return LeftoverFiles::remove(folder.string(), destination.filename().string() + partialMark, "");
}

}
