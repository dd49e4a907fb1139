#pragma once

#include "ui/settings/EngineModelPageVM.h"

#include <QVariantList>

class SystemSettingVM;

// The Sottovox model page: where its encoder and decoder run, its temperature (stored when the slider is
// let go), Reset to Defaults, the outdated-models notice, and its catalogue's rows.
class TranscriptionSettingVM : public EngineModelPageVM {
    Q_OBJECT
    Q_PROPERTY(QVariantList computeUnitOptions READ computeUnitOptions CONSTANT)
    Q_PROPERTY(QString audioEncoder READ audioEncoder WRITE setAudioEncoder NOTIFY optionsChanged)
    Q_PROPERTY(QString textDecoder READ textDecoder WRITE setTextDecoder NOTIFY optionsChanged)
    Q_PROPERTY(double temperature READ temperature WRITE setTemperature NOTIFY optionsChanged)
    Q_PROPERTY(QString temperatureText READ temperatureText NOTIFY optionsChanged)
    Q_PROPERTY(bool showUpgradeNotice READ showUpgradeNotice NOTIFY upgradeChanged)
    Q_PROPERTY(QString upgradeList READ upgradeList NOTIFY upgradeChanged)

public:
    TranscriptionSettingVM(SystemSettingVM& settings, EngineModelCatalogue& catalogue, ModelContext& context,
                           ModelDownloads& downloads, QObject* parent = nullptr);

    QVariantList computeUnitOptions() const;
    QString audioEncoder() const;
    void setAudioEncoder(const QString& raw);
    QString textDecoder() const;
    void setTextDecoder(const QString& raw);
    double temperature() const;
    // While the slider moves: the value is published, not stored.
    void setTemperature(double value);
    QString temperatureText() const;
    // The slider was let go: store now.
    Q_INVOKABLE void commitTemperature();
    Q_INVOKABLE void resetToDefaults();

    bool showUpgradeNotice() const;
    // "Models to update: " and the flagged rows' names, in list order.
    QString upgradeList() const;

signals:
    void optionsChanged();
    void upgradeChanged();

private:
    SystemSettingVM& m_settings;
    EngineModelCatalogue& m_catalogue;
};
