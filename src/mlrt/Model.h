#pragma once

#include "DictionaryFeatureProvider.h"
#include "ModelConfiguration.h"
#include "ModelDescription.h"
#include "PredictionOptions.h"
#include "Result.h"

#include <future>
#include <memory>
#include <string>

namespace mlrt {

class ModelFamily;

// A loaded model. Copies share it; one model serves predictions from many threads at once, each with
// its own graph and buffers over the same read-only weights.
class Model {
public:
    // A "<Name>.mlmodelc" folder holding coremldata.bin, or a model file itself.
    static Result<Model> load(const std::string& path, const ModelConfiguration& configuration = {});
    static std::future<Result<Model>> loadAsync(std::string path, ModelConfiguration configuration = {});
    // A model over a family made in code rather than read from a file, such as a test double.
    static Model fromFamily(ModelDescription description, std::unique_ptr<ModelFamily> family,
                            const ModelConfiguration& configuration = {ComputeUnits::all, 1});

    const ModelDescription& modelDescription() const;
    const ModelConfiguration& configuration() const;
    // The ggml backend the compute units map to and the weights went to: "CPU", or "Vulkan0".
    std::string backendName() const;
    // Where its predictions run, for the log and a job's page: "Vulkan0 (its description, discrete)", or
    // "the processor (reason)" when the settings, the device's memory or a failure of the device keep it there.
    std::string device() const;
    int threadCount() const;

    Result<DictionaryFeatureProvider> predict(const FeatureProvider& inputs) const;
    // The same on at most the options' thread count, writing the outputs named in the options into their
    // backings; when a backing does not fit its output, nothing is written and the error says why.
    Result<DictionaryFeatureProvider> predict(const FeatureProvider& inputs, const PredictionOptions& options) const;
    // The same prediction on another thread; the provider is kept until it finishes.
    std::future<Result<DictionaryFeatureProvider>> predictAsync(std::shared_ptr<const FeatureProvider> inputs) const;

private:
    struct Loaded;
    explicit Model(std::shared_ptr<Loaded> loaded) : m_loaded(std::move(loaded)) {}

    std::shared_ptr<Loaded> m_loaded;
};

}
