/*
 * Backs the whisper.cpp settings page, joining the shared settings, the model catalogue's rows and
 * the list of graphics devices. Option setters write to the settings, whose signals return as
 * optionsChanged. Slider values are set while moving and saved by a separate commit call, whereas
 * the switch and the strategy save from their setters. Row actions take a model id, look the row
 * up and then hand it to the catalogue.
 */
#include "ui/settings/WhisperCppModelSettingVM.h"

#include "engines/whispercpp/WhisperCppModelVM.h"
#include "model/Console.h"
#include "model/SystemSettingVM.h"
#include "platform/FileManager.h"
#include "ui/settings/EngineModelFolders.h"
#include "ui/settings/GraphicsDevicesVM.h"
#include "ui/settings/ModelFolderGuard.h"
#include "ui/settings/ModelRowList.h"

// The callback reads the GPU switch through m_settings each time it is called, so m_settings has
// to stay declared ahead of m_devices.
WhisperCppModelSettingVM::WhisperCppModelSettingVM(SystemSettingVM& settings, WhisperCppModelVM& catalogue,
                                                   GraphicsDeviceList& devices, QObject* parent)
    : QObject(parent), m_settings(settings), m_catalogue(catalogue), m_rows(new ModelRowList(catalogue, this)),
      m_devices(new GraphicsDevicesVM(
          devices, [this] { return useGPU() ? mlrt::ComputeUnits::cpuAndGPU : mlrt::ComputeUnits::cpuOnly; }, this))
{
    // The devices view depends on the GPU switch through that callback, so it must be told when
    // the switch moves.
    connect(&m_settings, &SystemSettingVM::useGPUWhisperCppChanged, m_devices, &GraphicsDevicesVM::unitsChanged);
    for (auto signal : {&SystemSettingVM::useGPUWhisperCppChanged, &SystemSettingVM::temperatureWhisperCppChanged,
                        &SystemSettingVM::whisperCppDecodingStrategyChanged, &SystemSettingVM::whisperCppBeamSizeChanged})
        connect(&m_settings, signal, this, &WhisperCppModelSettingVM::optionsChanged);
}

bool WhisperCppModelSettingVM::useGPU() const
{
    // A switch that was never set counts as on.
    return m_settings.useGPUWhisperCpp().value_or(true);
}

void WhisperCppModelSettingVM::setUseGPU(bool on)
{
    // An unset optional equals neither true nor false, so choosing "on" for the first time is
    // still stored although useGPU() already answered true.
    if (m_settings.useGPUWhisperCpp() == on)
        return;
    m_settings.setUseGPUWhisperCpp(on);
    m_settings.scheduleSave();
}

double WhisperCppModelSettingVM::temperature() const
{
    return m_settings.temperatureWhisperCpp().value_or(0.0f);
}

void WhisperCppModelSettingVM::setTemperature(double value)
{
    // Not saved here; commitTemperature does that once the slider is released.
    m_settings.setTemperatureWhisperCpp(float(value));
}

QString WhisperCppModelSettingVM::temperatureText() const
{
    return QString::asprintf("%.1f", temperature());
}

void WhisperCppModelSettingVM::commitTemperature()
{
    m_settings.save();
}

QString WhisperCppModelSettingVM::strategy() const
{
    return rawValue(m_settings.whisperCppDecodingStrategy());
}

void WhisperCppModelSettingVM::setStrategy(const QString& raw)
{
    // Unknown text or the current strategy changes nothing and writes nothing.
    const std::optional<WhisperCppDecodingStrategy> chosen = fromRawValue<WhisperCppDecodingStrategy>(raw);
    if (!chosen || *chosen == m_settings.whisperCppDecodingStrategy())
        return;
    m_settings.setWhisperCppDecodingStrategy(*chosen);
    m_settings.save();
}

bool WhisperCppModelSettingVM::showBeamSize() const
{
    return m_settings.whisperCppDecodingStrategy() == WhisperCppDecodingStrategy::beam;
}

int WhisperCppModelSettingVM::beamSize() const
{
    return int(m_settings.whisperCppBeamSize());
}

void WhisperCppModelSettingVM::setBeamSize(int beams)
{
    // Out-of-range input is pulled to the nearest end: 0 becomes 1 and 9 becomes 5. The value is
    // not saved until commitBeamSize.
    m_settings.setWhisperCppBeamSize(std::clamp(beams, 1, 5));
}

void WhisperCppModelSettingVM::commitBeamSize()
{
    m_settings.save();
}

QObject* WhisperCppModelSettingVM::rows() const
{
    return m_rows;
}

QObject* WhisperCppModelSettingVM::devices() const
{
    return m_devices;
}

void WhisperCppModelSettingVM::downloadModel(const QString& id)
{
    // An id without a row, or a row already downloaded, is ignored.
    if (SottovoxModel* row = m_rows->row(id); row && !row->isDownloaded())
        m_catalogue.downloadModel(row);
}

// The file the catalogue would remove must lie in the model folder; a stored file name can say otherwise.
void WhisperCppModelSettingVM::deleteModel(const QString& id)
{
    SottovoxModel* row = m_rows->row(id);
    if (!row || !row->isDownloaded())
        return;
    const Result<QString> folder = EngineModelFolders::whisperCpp();
    // Both the folder and the file's path must be known before they can be compared; if either is
    // missing, nothing is deleted.
    const std::optional<QUrl> file = WhisperCppModelVM::modelFileURL(*row);
    if (!folder || !file)
        return;
    // A result from the guard is an objection to the path, so the row and its file are left alone.
    if (ModelFolderGuard::check(folder.value(), file->toLocalFile()))
        return;
    m_catalogue.deleteModel(row);
}

void WhisperCppModelSettingVM::openModelFolder()
{
    // Finding the folder can fail; the reason is then printed and no folder is opened.
    const Result<QString> folder = EngineModelFolders::whisperCpp();
    if (!folder) {
        printLine(QStringLiteral("Failed to open model folder: ") + folder.error().description);
        return;
    }
    FileManager::openFolder(folder.value());
}
