/*
 * Wraps a plain function as an mlrt model so that tests can decide what each prediction returns. A
 * prediction goes through Family::predict, which numbers the call and hands it to the script with
 * the inputs. With more than one thread a script may run concurrently, so it must guard any state
 * it changes.
 */
#pragma once

#include <mlrt/Model.h>
#include <mlrt/ModelFamily.h>

#include <atomic>
#include <functional>
#include <memory>

// A model whose predictions are a test's function of its inputs; it counts its calls.
struct ScriptedModel {
    using Script = std::function<mlrt::Result<mlrt::DictionaryFeatureProvider>(const mlrt::FeatureProvider&, int call)>;

    class Family : public mlrt::ModelFamily {
    public:
        Family(Script script, std::shared_ptr<std::atomic<int>> calls) : m_script(std::move(script)), m_calls(std::move(calls)) {}
        mlrt::Result<mlrt::DictionaryFeatureProvider> predict(const mlrt::FeatureProvider& inputs) override
        {
            // fetch_add returns the old value, so the first call is number 0, and concurrent calls
            // get distinct numbers. Failed predictions count too.
            return m_script(inputs, m_calls->fetch_add(1));
        }

    private:
        Script m_script;
        std::shared_ptr<std::atomic<int>> m_calls;
    };

    ScriptedModel(mlrt::ModelDescription description, Script script, int threads = 1)
        : calls(std::make_shared<std::atomic<int>>(0)),
          model(mlrt::Model::fromFamily(std::move(description), std::make_unique<Family>(std::move(script), calls),
                                        mlrt::ModelConfiguration{mlrt::ComputeUnits::all, threads}))
    {
    }

    // Must stay declared before model, whose initializer passes this pointer to Family.
    std::shared_ptr<std::atomic<int>> calls;
    mlrt::Model model;
};

inline mlrt::FeatureDescription floatFeature(const std::string& name, std::vector<int64_t> shape)
{
    return mlrt::FeatureDescription{name, mlrt::ElementType::float32, std::move(shape)};
}

inline mlrt::DictionaryFeatureProvider outputOf(const std::string& name, const mlrt::MultiArray& array)
{
    return mlrt::DictionaryFeatureProvider({{name, mlrt::FeatureValue(array)}});
}
