#pragma once

#include "ui/joblist/JobRow.h"

#include <QAbstractListModel>
#include <QHash>
#include <QSet>

class Scheduler;
class TranscribeJob;

// The job list as one flat list of lines for the view. A change of one job's fields redraws only the
// lines that show it (its own and its batch header's); regrouping replaces the whole list.
class JobRowModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        kindRole = Qt::UserRole + 1,
        jobRole,
        dayTitleRole,
        groupKeyRole,
        expandedRole,
        indentedRole,
        selectedRole,
        titleRole,
        statusRole,
        typeSymbolRole,
        typeNameRole,
        badgeTextRole,
        statusNameRole,
        badgeColorRole,
        durationTextRole,
        dateTextRole,
        detailTextRole,
        descRole,
        hasDescRole,
        isFolderRole,
        showsAutoExportRole,
        exportDestinationRole,
        exportFormatsRole,
        showsAutoDetectRole,
        statusCountsRole,
        folderPathRole,
        hasSourceFileRole,
        sourceUrlRole,
        hasSegmentsRole,
        // The recorded application's own icon (a file URL) for an application recording; empty otherwise.
        appIconRole,
    };

    explicit JobRowModel(Scheduler& scheduler, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<JobRow>& rows() const { return m_rows; }
    void setRows(QList<JobRow> rows, const QSet<QString>& expandedBatchIds);
    void setSelectedJobIds(const QSet<QString>& ids);
    // Redraws the lines that show the job.
    void jobChanged(TranscribeJob* job);

private:
    QVariant jobData(const JobRow& row, int role) const;
    QVariant batchData(const JobRow& row, int role) const;

    Scheduler& m_scheduler;
    QList<JobRow> m_rows;
    QSet<QString> m_expanded;
    QSet<QString> m_selected;
    QHash<TranscribeJob*, QList<int>> m_linesOfJob;
};
