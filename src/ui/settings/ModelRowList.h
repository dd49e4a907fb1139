#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QPointer>

class EngineModelCatalogue;
class SottovoxModel;

// The rows of one engine's catalogue as a list the model pages draw, kept current with the catalogue's
// list and each row's download state.
class ModelRowList : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Role {
        idRole = Qt::UserRole + 1,
        nameRole,
        sizeTextRole,
        descRole,
        isDownloadedRole,
        isDownloadingRole,
        hasProgressRole,
        progressRole,
        needsUpgradeRole,
        hasFolderRole,
        unavailableRole,
        downloadErrorRole,
    };

    explicit ModelRowList(EngineModelCatalogue& catalogue, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    SottovoxModel* row(const QString& id) const;

signals:
    void countChanged();

private:
    void reload();

    EngineModelCatalogue& m_catalogue;
    QList<QPointer<SottovoxModel>> m_rows;
};
