#pragma once

#include "ui/settings/EngineModelPageVM.h"

#include <QVariantList>

class SystemSettingVM;

// The Parakeet model page: where the Parakeet models run, and its catalogue's rows.
class MarlowaveModelSettingVM : public EngineModelPageVM {
    Q_OBJECT
    Q_PROPERTY(QVariantList computeUnitOptions READ computeUnitOptions CONSTANT)
    Q_PROPERTY(QString computeUnits READ computeUnits WRITE setComputeUnits NOTIFY computeUnitsChanged)

public:
    MarlowaveModelSettingVM(SystemSettingVM& settings, EngineModelCatalogue& catalogue, ModelContext& context,
                            ModelDownloads& downloads, QObject* parent = nullptr);

    QVariantList computeUnitOptions() const;
    QString computeUnits() const;
    void setComputeUnits(const QString& raw);

signals:
    void computeUnitsChanged();

private:
    SystemSettingVM& m_settings;
};
