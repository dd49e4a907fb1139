/*
 * Shares loaded whisper.cpp contexts between callers in the process. load() looks a file up in a
 * registry and calls loadFresh() on a miss, which picks a device and falls back to the processor
 * if needed. The registry holds weak pointers, so a model lives only as long as a caller or the
 * list of a KeepLoaded holds it. One mutex guards both the registry and that list.
 */
#include "engines/whispercpp/WhisperCppLoadedModel.h"

#include "model/Console.h"

#include "mlrt/CpuBackend.h"
#include "mlrt/DeviceChoice.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <whisper.h>

#include <mutex>
#include <vector>

namespace {

// A file replaced in place (a new download) has another size or time, so it is loaded afresh.
QString keyFor(const QString& modelPath, bool useGPU)
{
    const QFileInfo info(modelPath);
    // The canonical path lets a symbolic link and its target share one model. The last part is the
    // device asked for, not the one obtained, so a model that fell back to the processor is still
    // found by the next request for the GPU.
    return QStringLiteral("%1|%2|%3|%4")
        .arg(info.canonicalFilePath())
        .arg(info.size())
        .arg(info.lastModified().toMSecsSinceEpoch())
        .arg(useGPU ? 1 : 0);
}

std::mutex registryLock;

QHash<QString, std::weak_ptr<WhisperCppLoadedModel>>& registry()
{
    static QHash<QString, std::weak_ptr<WhisperCppLoadedModel>> models;
    return models;
}

// Filled only while a KeepLoaded lives, and emptied by it, so the models are freed before ggml's own
// statics are.
std::vector<std::shared_ptr<WhisperCppLoadedModel>>* kept = nullptr;

}

std::shared_ptr<WhisperCppLoadedModel> WhisperCppLoadedModel::load(const QString& modelPath, bool useGPU)
{
    const QString key = keyFor(modelPath, useGPU);
    // Held across the load, so two jobs starting together wait for one load instead of making two.
    std::lock_guard lock(registryLock);
    // An unknown key gives an empty weak pointer, whose lock() is null just like that of a model
    // already freed, so both cases lead to a fresh load.
    if (std::shared_ptr<WhisperCppLoadedModel> loaded = registry().value(key).lock())
        return loaded;
    std::shared_ptr<WhisperCppLoadedModel> loaded = loadFresh(modelPath, useGPU);
    // A failed load is not remembered as such: any expired entry under the key is dropped, and the
    // next call tries again.
    if (loaded) {
        registry().insert(key, loaded);
        if (kept)
            kept->push_back(loaded);
    } else
        registry().remove(key);
    return loaded;
}

std::shared_ptr<WhisperCppLoadedModel> WhisperCppLoadedModel::loadFresh(const QString& modelPath, bool useGPU)
{
    // whisper.cpp finds ggml's CPU backend in the registry, which is empty until one is loaded.
    if (const auto& cpu = mlrt::CpuBackend::load(); !cpu) {
        printLine(QStringLiteral("Failed to load whisper model: ") + QString::fromStdString(cpu.error().message));
        return nullptr;
    }
    const mlrt::DeviceChoice choice = mlrt::DeviceChoice::choose(
        useGPU ? mlrt::ComputeUnits::cpuAndGPU : mlrt::ComputeUnits::cpuOnly, size_t(QFileInfo(modelPath).size()));
    QString device = QString::fromStdString(choice.text());
    printLine(QStringLiteral("WhisperCppBridge: runs on ") + device);
    whisper_context_params params = whisper_context_default_params();
    params.use_gpu = choice.device.has_value();
    params.gpu_device = choice.device ? choice.device->ordinal : 0;
    params.flash_attn = false;
    // Kept in a named variable because path.constData() is used by both load attempts below.
    const QByteArray path = QFile::encodeName(modelPath);
    whisper_context* context = whisper_init_from_file_with_params_no_state(path.constData(), params);
    // Only a failed attempt on the graphics device is repeated. Clearing use_gpu also matters
    // after the load, since it is what isOnDevice() will report, and the new device text carries
    // the reason.
    if (!context && params.use_gpu) {
        device = processorText(device + QStringLiteral(" could not hold the model"));
        printLine(QStringLiteral("WhisperCppBridge: runs on ") + device);
        params.use_gpu = false;
        context = whisper_init_from_file_with_params_no_state(path.constData(), params);
    }
    if (!context) {
        printLine(QStringLiteral("Failed to load whisper model: ") + modelPath);
        return nullptr;
    }
    printLine(QStringLiteral("Successfully loaded whisper model: ") + modelPath);
    return std::shared_ptr<WhisperCppLoadedModel>(new WhisperCppLoadedModel(context, device, params.use_gpu));
}

QString WhisperCppLoadedModel::processorText(const QString& reason)
{
    return QString::fromStdString(mlrt::DeviceChoice{std::nullopt, reason.toStdString()}.text());
}

WhisperCppLoadedModel::KeepLoaded::KeepLoaded()
{
    std::lock_guard lock(registryLock);
    kept = new std::vector<std::shared_ptr<WhisperCppLoadedModel>>;
}

WhisperCppLoadedModel::KeepLoaded::~KeepLoaded()
{
    std::vector<std::shared_ptr<WhisperCppLoadedModel>>* models = nullptr;
    {
        // The list is taken out under the lock but destroyed after its release, so freeing large
        // models does not hold up a load() on another thread. Models that a caller still shares
        // outlive the list.
        std::lock_guard lock(registryLock);
        std::swap(models, kept);
    }
    delete models;
}

WhisperCppLoadedModel::~WhisperCppLoadedModel()
{
    // Runs when the last shared pointer goes, so a raw pointer from context() must not be used
    // beyond the life of its model.
    whisper_free(m_context);
}
