#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QPointer>

class SegmentSpeaker;
class TranscribeJob;

// The speaker rows of one job, sorted by index (equal indexes keep the job's order), with each speaker's
// segment count from the job's ordered segment list, counted again after a segment changes speaker.
// Edits of a speaker change its row in place, so an open name field keeps its focus; adding or removing
// a speaker rebuilds the list.
class SpeakerListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { idRole = Qt::UserRole + 1, nameRole, colorRole, selectedRole, countRole };

    explicit SpeakerListModel(TranscribeJob* job, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    SegmentSpeaker* speakerAt(int row) const;
    void reload();
    // After segments have changed hands.
    void refreshCounts();

private:
    void watch(SegmentSpeaker* speaker);
    void segmentSpeakerChanged();
    qsizetype segmentCount(const SegmentSpeaker& speaker) const;

    QPointer<TranscribeJob> m_job;
    QList<QPointer<SegmentSpeaker>> m_rows;
    bool m_countsStale = false;
};
