/*
 * Carries tensors from a source file into a model file on disk, and lets a group of outputs be
 * built aside before replacing older ones. addTensors fills the writer with pointers into the
 * source's bytes, and writeModel later turns them into a file. StagedOutput owns its working
 * folder from begin() until destruction, so whatever commit() has not moved out by then is
 * deleted. Failures are handed back as a Status or Result that the caller has to check.
 */
#include "ConverterSupport.h"

#include "FileReplacement.h"
#include "ShapeText.h"

#include <cstdlib>
#include <filesystem>

namespace mlrt::ConverterSupport {

namespace fs = std::filesystem;

std::string dataPath(const std::string& folder, const std::string& name)
{
    return (fs::path(folder) / (name + ".mlmodelc") / "coremldata.bin").string();
}

Status addTensors(GgufModelWriter& writer, const std::vector<TensorSpec>& specs, const std::vector<GgufTensor>& source,
                  const uint8_t* base, const std::string& sourceKind)
{
    for (const TensorSpec& spec : specs) {
        const GgufTensor* found = nullptr;
        // The search runs on after a match, so the last of several source tensors with the same
        // name is used.
        for (const GgufTensor& tensor : source)
            if (tensor.name == spec.name)
                found = &tensor;
        if (!found)
            return Error{Error::Code::invalidModel, "The " + sourceKind + " lacks the tensor " + spec.name};
        if (found->ne != spec.ne)
            return Error{Error::Code::invalidModel, "Tensor " + spec.name + " of the " + sourceKind + " has dimensions " +
                                                        shapeText(found->ne) + " where " + shapeText(spec.ne) + " belong"};
        if (!spec.accepts(found->type))
            return Error{Error::Code::invalidModel, "Tensor " + spec.name + " of the " + sourceKind + " has the element type " +
                                                        ggml_type_name(found->type) + ", which its model cannot compute with"};
        // Specs are checked and added one at a time, so an error return leaves the tensors of
        // earlier specs in the writer.
        writer.addTensor(spec.name, found->type, found->ne, base + found->fileOffset);
    }
    return {};
}

Status writeModel(const GgufModelWriter& writer, const std::string& path)
{
    std::error_code error;
    // A folder that already exists is no error here.
    fs::create_directories(fs::path(path).parent_path(), error);
    if (error)
        return Error{Error::Code::ioFailed, "Cannot create " + fs::path(path).parent_path().string() + ": " + error.message()};
    return writer.write(path);
}

Status writeText(const std::string& path, const std::string& text)
{
    return replaceFile(path, text);
}

Result<StagedOutput> StagedOutput::begin(const std::string& outputFolder)
{
    std::error_code error;
    fs::create_directories(outputFolder, error);
    if (error)
        return Error{Error::Code::ioFailed, "Cannot create " + outputFolder + ": " + error.message()};
    // mkdtemp overwrites the six X's in place, so the string then holds the real folder name. The
    // folder lies inside the output folder because rename() cannot cross file systems.
    std::string pattern = (fs::path(outputFolder) / ".converting-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        return Error{Error::Code::ioFailed, "Cannot create a working folder in " + outputFolder};
    return StagedOutput(outputFolder, pattern);
}

StagedOutput::StagedOutput(StagedOutput&& other) noexcept
    : m_output(std::move(other.m_output)), m_staging(std::move(other.m_staging))
{
    // A moved-from string may keep its text; without this the source's destructor could delete the
    // folder the new object now owns.
    other.m_staging.clear();
}

StagedOutput::~StagedOutput()
{
    if (m_staging.empty())
        return;
    // The error_code overload reports failure without a filesystem exception, which must not leave
    // a destructor.
    std::error_code ignored;
    fs::remove_all(m_staging, ignored);
}

Status StagedOutput::commit(const std::vector<std::string>& names)
{
    // Entries go in one by one, so the last name in the list appears only after those before it
    // are in place.
    for (const std::string& name : names) {
        const fs::path target = fs::path(m_output) / name;
        std::error_code error;
        // Clears the way first, since rename() cannot replace a folder that has contents. A target
        // that does not exist counts as success.
        fs::remove_all(target, error);
        if (!error)
            fs::rename(fs::path(m_staging) / name, target, error);
        if (error)
            return Error{Error::Code::ioFailed, "Cannot put " + target.string() + " in place: " + error.message()};
    }
    return {};
}

}
