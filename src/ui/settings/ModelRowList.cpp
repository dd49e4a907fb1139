/*
 * Adapts the catalogue's models to a flat Qt list model. A change to the catalogue's list rebuilds
 * all rows through a model reset, while a change within one model refreshes just its row. The
 * models are not owned here: they are held through guarded pointers that turn null when a model is
 * destroyed, and readers must allow for that.
 */
#include "ui/settings/ModelRowList.h"

#include "engines/runners/EngineModelCatalogue.h"
#include "model/SottovoxModel.h"

ModelRowList::ModelRowList(EngineModelCatalogue& catalogue, QObject* parent)
    : QAbstractListModel(parent), m_catalogue(catalogue)
{
    connect(&m_catalogue, &EngineModelCatalogue::modelsChanged, this, &ModelRowList::reload);
    reload();
}

void ModelRowList::reload()
{
    // The reset must begin before m_rows is touched and end once it is filled, because views may
    // read the model as soon as it ends. The count is announced last, when rowCount() already
    // gives the new value.
    beginResetModel();
    // Models that stay in the catalogue would otherwise gain a second connection at each reload
    // and report every change twice. Rows already destroyed have lost their connections and are
    // skipped.
    for (const QPointer<SottovoxModel>& row : std::as_const(m_rows))
        if (row)
            disconnect(row, nullptr, this, nullptr);
    m_rows.clear();
    for (SottovoxModel* row : m_catalogue.models()) {
        m_rows.append(row);
        connect(row, &SottovoxModel::changed, this, [this, row] {
            // The position is looked up when the signal arrives instead of being captured, and a
            // model no longer listed is ignored.
            const qsizetype at = m_rows.indexOf(row);
            if (at >= 0)
                emit dataChanged(index(int(at)), index(int(at)));
        });
    }
    endResetModel();
    emit countChanged();
}

int ModelRowList::rowCount(const QModelIndex& parent) const
{
    // A flat list has no children, so any valid parent has zero rows.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ModelRowList::data(const QModelIndex& index, int role) const
{
    // A destroyed model still counts as a row until the next reload; it yields empty values
    // meanwhile.
    const SottovoxModel* row = index.isValid() && index.row() < m_rows.size() ? m_rows.at(index.row()).data() : nullptr;
    if (!row)
        return {};
    switch (role) {
    case idRole: return row->id();
    case nameRole: return row->name();
    case sizeTextRole: return QStringLiteral("(%1)").arg(row->volumn());
    case descRole: return row->desc().value_or(QString());
    case isDownloadedRole: return row->isDownloaded();
    case isDownloadingRole: return row->isDownloading();
    // Progress reads as 0.0 both when unknown and when a download has just begun; this role tells
    // the two apart.
    case hasProgressRole: return row->progress().has_value();
    case progressRole: return row->progress().value_or(0.0);
    case needsUpgradeRole: return row->needsUpgrade();
    case hasFolderRole: return row->modelFolderName().has_value();
    // A model already downloaded shows no reason for being unavailable, even if it has one.
    case unavailableRole: return row->isDownloaded() ? QString() : row->unavailableReason().value_or(QString());
    case downloadErrorRole: return row->downloadError().value_or(QString());
    default: return {};
    }
}

QHash<int, QByteArray> ModelRowList::roleNames() const
{
    return {{idRole, "modelId"}, {nameRole, "name"}, {sizeTextRole, "sizeText"}, {descRole, "desc"},
            {isDownloadedRole, "isDownloaded"}, {isDownloadingRole, "isDownloading"},
            {hasProgressRole, "hasProgress"}, {progressRole, "progress"}, {needsUpgradeRole, "needsUpgrade"},
            {hasFolderRole, "hasFolder"}, {unavailableRole, "unavailable"}, {downloadErrorRole, "downloadError"}};
}

SottovoxModel* ModelRowList::row(const QString& id) const
{
    // Returns the first match, or null when no live row has the id.
    for (const QPointer<SottovoxModel>& row : m_rows)
        if (row && row->id() == id)
            return row;
    return nullptr;
}
