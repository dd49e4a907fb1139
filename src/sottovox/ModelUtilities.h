#pragma once

#include "ModelVariant.h"
#include "Result.h"
#include "TokenizerHub.h"
#include "WhisperError.h"
#include "WhisperTokenizer.h"

#include "mlrt/Model.h"

#include <set>
#include <string>
#include <vector>

namespace sottovox {

struct ModelUtilities {
    // "<folder>/<name>.mlmodelc", unless only the package form "<name>.mlpackage/Data/com.apple.CoreML/model.mlmodel" exists.
    static std::string locateModelFile(const std::string& folder, const std::string& name);
    // Each name with at most one trailing slash removed.
    static std::vector<std::string> trimFolderSlashes(const std::set<std::string>& names);

    // A local tokenizer (the hub's repository folder, then the tokenizer folder, then the extra paths)
    // or, when none can be read, the hub's download of the variant's published tokenizer.
    static Result<std::shared_ptr<WhisperTokenizer>, WhisperError> prepareTokenizer(
        ModelVariant variant, const std::optional<std::string>& tokenizerFolder,
        const std::vector<std::string>& additionalSearchPaths, TokenizerHub& hub);
    static std::optional<std::string> findLocalTokenizer(const std::string& repositoryLocation,
                                                         const std::optional<std::string>& tokenizerFolder,
                                                         const std::vector<std::string>& additionalSearchPaths);
    static bool hasLocalTokenizer(const std::string& folder);
    static ModelVariant inferVariant(std::int64_t vocabularySize, std::int64_t encoderWidth);
    static std::string tokenizerRepository(ModelVariant variant);
    static std::vector<std::string> listModelFolders(const std::vector<std::string>& repositoryPaths);
    static std::optional<std::int64_t> inputDimension(const std::optional<mlrt::Model>& model, const std::string& feature,
                                                      size_t index);
    static std::optional<std::int64_t> outputDimension(const std::optional<mlrt::Model>& model, const std::string& feature,
                                                       size_t index);
};

} // namespace sottovox
