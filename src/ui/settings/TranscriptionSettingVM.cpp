/*
 * Backs the settings page of one model catalogue by passing reads and writes through to the shared
 * settings object, so no option value is held here. Setters announce nothing themselves: the
 * settings' change signals are relayed as optionsChanged, which makes the page read again. The
 * upgrade notice is worked out from the catalogue's rows on each read.
 */
#include "ui/settings/TranscriptionSettingVM.h"

#include "engines/runners/EngineModelCatalogue.h"
#include "model/SystemSettingVM.h"
#include "ui/settings/ComputeUnitLabels.h"
#include "ui/settings/EngineModelFolders.h"
#include "ui/settings/ModelRowList.h"

TranscriptionSettingVM::TranscriptionSettingVM(SystemSettingVM& settings, EngineModelCatalogue& catalogue,
                                               ModelContext& context, ModelDownloads& downloads, QObject* parent)
    : EngineModelPageVM(catalogue, context, downloads,
                        {ModelType::whisper, &EngineModelFolders::sottovox,
                         {QStringLiteral("Removed model file at "), QStringLiteral("Failed to remove model file: "),
                          QStringLiteral("Failed to remove model from DB: ")}},
                        parent),
      m_settings(settings), m_catalogue(catalogue)
{
    // All four option properties share optionsChanged, so a change to one, even if made elsewhere,
    // makes bindings re-read them all.
    for (auto signal : {&SystemSettingVM::audioEncoderChanged, &SystemSettingVM::textDecoderChanged,
                        &SystemSettingVM::temperatureChanged})
        connect(&m_settings, signal, this, &TranscriptionSettingVM::optionsChanged);
    // A row's upgrade flag can change by a full reload or in place, so both row signals are needed
    // to keep the notice current.
    connect(rowList(), &QAbstractItemModel::modelReset, this, &TranscriptionSettingVM::upgradeChanged);
    connect(rowList(), &QAbstractItemModel::dataChanged, this, &TranscriptionSettingVM::upgradeChanged);
}

QVariantList TranscriptionSettingVM::computeUnitOptions() const
{
    return ComputeUnitLabels::options();
}

QString TranscriptionSettingVM::audioEncoder() const
{
    return rawValue(m_settings.audioEncoder());
}

void TranscriptionSettingVM::setAudioEncoder(const QString& raw)
{
    // Text that names no compute unit gives an empty optional and is dropped; so is the current
    // value, which spares a needless save.
    const std::optional<ComputeUnits> units = fromRawValue<ComputeUnits>(raw);
    if (!units || *units == m_settings.audioEncoder())
        return;
    m_settings.setAudioEncoder(*units);
    m_settings.scheduleSave();
}

QString TranscriptionSettingVM::textDecoder() const
{
    return rawValue(m_settings.textDecoder());
}

void TranscriptionSettingVM::setTextDecoder(const QString& raw)
{
    const std::optional<ComputeUnits> units = fromRawValue<ComputeUnits>(raw);
    if (!units || *units == m_settings.textDecoder())
        return;
    m_settings.setTextDecoder(*units);
    m_settings.scheduleSave();
}

double TranscriptionSettingVM::temperature() const
{
    return m_settings.temperature();
}

void TranscriptionSettingVM::setTemperature(double value)
{
    // The slider's double is narrowed to float: 0.1 becomes about 0.10000000149, which
    // temperatureText hides by printing one decimal.
    m_settings.setTemperature(float(value));
}

QString TranscriptionSettingVM::temperatureText() const
{
    return QString::asprintf("%.1f", double(m_settings.temperature()));
}

void TranscriptionSettingVM::commitTemperature()
{
    // Writes with save() rather than scheduleSave(), since the drag has ended and no further value
    // is expected.
    m_settings.save();
}

void TranscriptionSettingVM::resetToDefaults()
{
    m_settings.resetToDefaults();
}

bool TranscriptionSettingVM::showUpgradeNotice() const
{
    for (const SottovoxModel* row : m_catalogue.models())
        if (row->needsUpgrade())
            return true;
    return false;
}

QString TranscriptionSettingVM::upgradeList() const
{
    QStringList names;
    for (const SottovoxModel* row : m_catalogue.models())
        if (row->needsUpgrade())
            names.append(row->name());
    // With no flagged row this is the bare prefix; showUpgradeNotice tests the same flag, so it is
    // true exactly when there are names to list.
    return QStringLiteral("Models to update: ") + names.join(QStringLiteral(", "));
}
