#pragma once

#include "ui/settings/EngineModelPageVM.h"

#include <QVariantList>

class GraphicsDeviceList;
class GraphicsDevicesVM;
class SystemSettingVM;

// The Parakeet model page: where the Parakeet models run, with the graphics devices found and the one in
// use, and its catalogue's rows.
class MarlowaveModelSettingVM : public EngineModelPageVM {
    Q_OBJECT
    Q_PROPERTY(QVariantList computeUnitOptions READ computeUnitOptions CONSTANT)
    Q_PROPERTY(QString computeUnits READ computeUnits WRITE setComputeUnits NOTIFY computeUnitsChanged)
    Q_PROPERTY(QObject* devices READ devices CONSTANT)

public:
    MarlowaveModelSettingVM(SystemSettingVM& settings, EngineModelCatalogue& catalogue, ModelContext& context,
                            ModelDownloads& downloads, GraphicsDeviceList& devices, QObject* parent = nullptr);

    QVariantList computeUnitOptions() const;
    QString computeUnits() const;
    void setComputeUnits(const QString& raw);
    QObject* devices() const;

signals:
    void computeUnitsChanged();

private:
    SystemSettingVM& m_settings;
    GraphicsDevicesVM* m_devices;
};
