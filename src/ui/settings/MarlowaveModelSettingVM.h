#pragma once

#include <QObject>
#include <QVariantList>

class EngineModelCatalogue;
class ModelContext;
class ModelDownloads;
class ModelRowList;
class SystemSettingVM;

// The Parakeet model page: where the Parakeet models run, and its catalogue's rows.
class MarlowaveModelSettingVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList computeUnitOptions READ computeUnitOptions CONSTANT)
    Q_PROPERTY(QString computeUnits READ computeUnits WRITE setComputeUnits NOTIFY computeUnitsChanged)
    Q_PROPERTY(QObject* rows READ rows CONSTANT)

public:
    MarlowaveModelSettingVM(SystemSettingVM& settings, EngineModelCatalogue& catalogue, ModelContext& context,
                            ModelDownloads& downloads, QObject* parent = nullptr);

    QVariantList computeUnitOptions() const;
    QString computeUnits() const;
    void setComputeUnits(const QString& raw);

    QObject* rows() const;
    Q_INVOKABLE void downloadModel(const QString& id);
    Q_INVOKABLE void deleteModel(const QString& id);
    Q_INVOKABLE void openModelFolder(const QString& id);

signals:
    void computeUnitsChanged();

private:
    SystemSettingVM& m_settings;
    EngineModelCatalogue& m_catalogue;
    ModelContext& m_context;
    ModelDownloads& m_downloads;
    ModelRowList* m_rows;
};
