#pragma once

#include "GgufFile.h"
#include "GgufModelWriter.h"
#include "Result.h"
#include "TensorSpec.h"

#include <string>
#include <vector>

namespace mlrt {

// What every converter from a published model file does the same way.
namespace ConverterSupport {

// "<folder>/<name>.mlmodelc/coremldata.bin"
std::string dataPath(const std::string& folder, const std::string& name);

// Each spec's tensor from the source, checked for shape and type and added by reference to its bytes,
// which stay in the source's mapping until the writer has written.
Status addTensors(GgufModelWriter& writer, const std::vector<TensorSpec>& specs, const std::vector<GgufTensor>& source,
                  const uint8_t* base, const std::string& sourceKind);

// Creates the model folder and writes its coremldata.bin through a side file.
Status writeModel(const GgufModelWriter& writer, const std::string& path);

// Writes text to a side file and renames it over the target.
Status writeText(const std::string& path, const std::string& text);

// A hidden folder inside the output folder that a conversion writes into; commit() renames its entries
// into the output folder in the order given, so a failed conversion leaves nothing new behind.
class StagedOutput {
public:
    static Result<StagedOutput> begin(const std::string& outputFolder);
    StagedOutput(StagedOutput&& other) noexcept;
    ~StagedOutput();
    StagedOutput(const StagedOutput&) = delete;
    StagedOutput& operator=(const StagedOutput&) = delete;
    StagedOutput& operator=(StagedOutput&&) = delete;

    const std::string& folder() const { return m_staging; }
    // Replaces any older entry of the same name.
    Status commit(const std::vector<std::string>& names);

private:
    StagedOutput(std::string output, std::string staging) : m_output(std::move(output)), m_staging(std::move(staging)) {}

    std::string m_output;
    std::string m_staging;
};

}

}
