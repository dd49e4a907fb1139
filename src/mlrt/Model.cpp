/*
 * Turns a model path into a running model and passes predictions to the family that computes them.
 * Loading resolves the path, reads the description, picks a maker by family name, maps the
 * weights, places them on a device or the processor and then makes the family; the first failing
 * step ends it with its error. The outcome sits in one Loaded, which copies of a Model and running
 * asynchronous predictions share. A moved-from Model has no Loaded and must not be used.
 */
#include "Model.h"

#include "AvailableMemory.h"
#include "CpuBackend.h"
#include "DescriptionKeys.h"
#include "DeviceWeights.h"
#include "GgufFile.h"
#include "ModelFamily.h"
#include "ShapeText.h"
#include "ThreadCap.h"
#include "Weights.h"
#include "diarisation/DiarisationFamilyFactory.h"
#include "kokoro/KokoroFamily.h"
#include "parakeet/ParakeetFamilyFactory.h"
#include "vad/SileroVadFamily.h"
#include "whisper/WhisperFamilyFactory.h"

#include <ggml-backend.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <thread>

namespace mlrt {

namespace {

// Where a model's weights went: a device, or the processor and why.
struct Placement {
    std::string backend;
    // Null when the model stays on the processor; device() goes by this and not by the backend's
    // name.
    std::shared_ptr<DeviceWeights> deviceWeights;
    // This default is what fromFamily leaves in place; placed() puts the actual reason over it.
    std::string processorReason = "the settings keep it on the processor";
};

}

// The state behind a Model, filled completely before the Model is constructed. Members are
// destroyed in reverse order, so the family goes before the placement that holds the device
// weights.
struct Model::Loaded {
    ModelDescription description;
    ModelConfiguration configuration;
    int threads = 1;
    Placement placement;
    std::unique_ptr<ModelFamily> family;
};

namespace {

constexpr const char* dataFileName = "coremldata.bin";

// Accepts a folder or a file. A path that is not a folder is returned as it stands, and its
// contents are first judged when GgufFile opens it.
Result<std::string> modelFile(const std::string& path)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (!fs::exists(status))
        return Error{Error::Code::fileNotFound, "Model file not found: " + path};
    if (!fs::is_directory(status))
        return path;
    const fs::path data = fs::path(path) / dataFileName;
    if (!fs::is_regular_file(data, error))
        return Error{Error::Code::missingModelData, "Missing coremldata.bin in model: " + path};
    return data.string();
}

std::string processorName()
{
    // The fallback name matters for fromFamily, which does not check first that the processor
    // backend loaded; load() has already returned an error in that case.
    const Result<CpuBackend>& cpu = CpuBackend::load();
    return cpu ? ggml_backend_dev_name(cpu.value().device()) : "CPU";
}

// The device the compute units allow and the weights fit, with the weights uploaded there, or the
// processor and why.
Placement placed(ComputeUnits units, const Weights& weights)
{
    const DeviceChoice choice = DeviceChoice::choose(units, weights.totalBytes());
    if (!choice.device)
        return {processorName(), nullptr, choice.reason};
    // A failed upload does not fail the load: the model stays on the processor and the upload's
    // message becomes the reason device() shows.
    Result<std::shared_ptr<DeviceWeights>> uploaded = DeviceWeights::upload(weights, *choice.device);
    if (!uploaded)
        return {processorName(), nullptr, uploaded.error().message};
    return {choice.device->name, std::move(uploaded.value())};
}

using FamilyMaker = Result<std::unique_ptr<ModelFamily>> (*)(const GgufFile&, const ModelDescription&,
                                                              std::shared_ptr<Weights>, int);

// The maker of a family this runtime has, or nothing.
FamilyMaker makerFor(const std::string& family)
{
    // Tested in this order, and the first family that knows the name wins. A new family needs a
    // branch here, or load() reports its files as unknown.
    if (WhisperFamilyFactory::knows(family))
        return WhisperFamilyFactory::create;
    if (ParakeetFamilyFactory::knows(family))
        return ParakeetFamilyFactory::create;
    if (family == SileroVadFamily::family)
        return SileroVadFamily::create;
    if (DiarisationFamilyFactory::knows(family))
        return DiarisationFamilyFactory::create;
    if (KokoroFamily::knows(family))
        return KokoroFamily::create;
    return nullptr;
}

int threadsFor(const ModelConfiguration& configuration)
{
    // Zero and negative counts both mean the automatic choice.
    if (configuration.threadCount > 0)
        return configuration.threadCount;
    // hardware_concurrency may return 0 when the count is unknown, which the clamp turns into 1; 2
    // cores give 2 threads and 16 give 4.
    return int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
}

}

Result<Model> Model::load(const std::string& path, const ModelConfiguration& configuration)
{
    Result<std::string> file = modelFile(path);
    if (!file)
        return file.error();
    // Checked before the file is opened, so a missing processor backend is reported as such and
    // not as a fault of the model.
    if (const Result<CpuBackend>& cpu = CpuBackend::load(); !cpu)
        return cpu.error();
    Result<GgufFile> gguf = GgufFile::open(file.value());
    if (!gguf)
        return gguf.error();
    Result<ModelDescription> description = DescriptionKeys::read(gguf.value());
    if (!description)
        return description.error();
    // A reference into the description, which must therefore not be moved from until the name is
    // no longer used.
    const std::string& familyName = description.value().family;
    const FamilyMaker make = makerFor(familyName);
    if (!make)
        return Error{Error::Code::unknownFamily, "Unknown model family \"" + familyName + "\" in " + path};
    Result<std::shared_ptr<Weights>> weights = Weights::map(gguf.value(), file.value(), AvailableMemory::now());
    if (!weights)
        return weights.error();

    auto loaded = std::make_shared<Loaded>();
    loaded->configuration = configuration;
    loaded->threads = threadsFor(configuration);
    // Held by loaded from here on, so if making the family fails, an uploaded copy is let go
    // together with it.
    loaded->placement = placed(configuration.computeUnits, *weights.value());
    auto family = make(gguf.value(), description.value(), weights.value(), loaded->threads);
    if (!family)
        return Error{family.error().code, family.error().message + " (" + path + ")"};
    loaded->family = std::move(family.value());
    // Moved only now because make() above still reads the description.
    loaded->description = std::move(description.value());
    return Model(std::move(loaded));
}

std::future<Result<Model>> Model::loadAsync(std::string path, ModelConfiguration configuration)
{
    // The path and configuration are captured by value, as the caller's may be gone before the
    // thread reads them. The future comes from std::async, so destroying it waits for the load to
    // finish.
    return std::async(std::launch::async, [path = std::move(path), configuration] { return load(path, configuration); });
}

Model Model::fromFamily(ModelDescription description, std::unique_ptr<ModelFamily> family, const ModelConfiguration& configuration)
{
    auto loaded = std::make_shared<Loaded>();
    loaded->description = std::move(description);
    loaded->configuration = configuration;
    loaded->threads = threadsFor(configuration);
    loaded->placement.backend = processorName();
    loaded->family = std::move(family);
    return Model(std::move(loaded));
}

const ModelDescription& Model::modelDescription() const
{
    return m_loaded->description;
}

const ModelConfiguration& Model::configuration() const
{
    return m_loaded->configuration;
}

std::string Model::backendName() const
{
    return m_loaded->placement.backend;
}

std::string Model::device() const
{
    const Placement& placement = m_loaded->placement;
    if (placement.deviceWeights)
        return placement.deviceWeights->text();
    return "the processor (" + placement.processorReason + ")";
}

int Model::threadCount() const
{
    return m_loaded->threads;
}

Result<DictionaryFeatureProvider> Model::predict(const FeatureProvider& inputs) const
{
    return m_loaded->family->predict(inputs);
}

Result<DictionaryFeatureProvider> Model::predict(const FeatureProvider& inputs, const PredictionOptions& options) const
{
    // The lambda bounds the life of the cap: it covers the prediction and is gone before the
    // outputs are copied below.
    Result<DictionaryFeatureProvider> result = [&] {
        const ThreadCap cap(options.threadCount);
        return predict(inputs);
    }();
    if (!result || options.outputBackings.empty())
        return result;
    std::map<std::string, FeatureValue> features = result.value().features();
    // The first of two passes only checks. A missing name or a wrong shape in the last backing is
    // thus found before the first one is written.
    for (const auto& [name, backing] : options.outputBackings) {
        const auto found = features.find(name);
        if (found == features.end())
            return Error{Error::Code::invalidInput, "The model has no output \"" + name + "\" to write into its backing"};
        if (backing.shape() != found->second.multiArray().shape())
            return Error{Error::Code::invalidInput, "The backing of \"" + name + "\" has shape " + shapeText(backing.shape()) +
                                                        ", the output " + shapeText(found->second.multiArray().shape())};
    }
    for (const auto& [name, backing] : options.outputBackings) {
        FeatureValue& value = features.at(name);
        const MultiArray& computed = value.multiArray();
        // A plain copy needs the same packed layout and element type on both sides. Otherwise
        // elements go one by one in logical order through double, which lets a float32 output fill
        // a float64 or strided backing. memmove allows for the two sharing memory.
        if (backing.isContiguous() && computed.isContiguous() && backing.type() == computed.type())
            std::memmove(backing.data(), computed.data(), size_t(computed.count()) * elementSize(computed.type()));
        else
            for (int64_t i = 0; i < computed.count(); ++i)
                backing.setValue(i, computed.value(i));
        // Comes after the copy because computed may refer into the value being replaced. The
        // caller then finds the backing among the returned features.
        value = FeatureValue(backing);
    }
    return DictionaryFeatureProvider(std::move(features));
}

std::future<Result<DictionaryFeatureProvider>> Model::predictAsync(std::shared_ptr<const FeatureProvider> inputs) const
{
    // Captures the shared Loaded rather than this, so the Model may be destroyed while the
    // prediction runs. The provider is dereferenced unchecked and must not be null.
    return std::async(std::launch::async, [loaded = m_loaded, inputs = std::move(inputs)] { return loaded->family->predict(*inputs); });
}

}
