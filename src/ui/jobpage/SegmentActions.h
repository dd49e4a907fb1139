#pragma once

#include <QObject>
#include <QPointer>
#include <QVariantList>

class SegmentListModel;
class TranscribeJobVM;
class TranscribeSegment;

// The actions of a transcript row's context menu: play, favourite, a new segment after it, merging
// with the neighbour above or below (in the job's whole order, hidden segments included), a speaker,
// and deletion after a confirmation.
class SegmentActions : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("ui/jobpage/SegmentListModel.h")
    Q_MOC_INCLUDE("model/TranscribeSegment.h")
    Q_PROPERTY(SegmentListModel* model READ model WRITE setModel NOTIFY modelChanged)
    // The segment whose deletion waits for the confirmation; none while nothing waits.
    Q_PROPERTY(TranscribeSegment* segmentToDelete READ segmentToDelete NOTIFY segmentToDeleteChanged)

public:
    explicit SegmentActions(QObject* parent = nullptr);

    SegmentListModel* model() const { return m_model; }
    void setModel(SegmentListModel* model);
    TranscribeSegment* segmentToDelete() const { return m_segmentToDelete; }

    Q_INVOKABLE void play(TranscribeSegment* segment);
    Q_INVOKABLE void toggleFavorite(TranscribeSegment* segment);
    Q_INVOKABLE void newSegment(TranscribeSegment* segment);
    Q_INVOKABLE bool canMergeUp(TranscribeSegment* segment) const;
    Q_INVOKABLE bool canMergeDown(TranscribeSegment* segment) const;
    Q_INVOKABLE void mergeUp(TranscribeSegment* segment);
    Q_INVOKABLE void mergeDown(TranscribeSegment* segment);
    // The job's speakers by ascending index as {id, name, checked}; empty when the job has none.
    Q_INVOKABLE QVariantList speakerItems(TranscribeSegment* segment) const;
    Q_INVOKABLE void assignSpeaker(TranscribeSegment* segment, const QString& speakerId);
    Q_INVOKABLE void requestDelete(TranscribeSegment* segment);
    Q_INVOKABLE void confirmDelete();
    Q_INVOKABLE void cancelDelete();

signals:
    void modelChanged();
    void segmentToDeleteChanged();

private:
    TranscribeJobVM* jobVM() const;
    int orderedIndex(const TranscribeSegment* segment) const;
    void merge(TranscribeSegment* earlier, TranscribeSegment* later);
    void endEditingOf(const TranscribeSegment* first, const TranscribeSegment* second = nullptr);

    QPointer<SegmentListModel> m_model;
    QPointer<TranscribeSegment> m_segmentToDelete;
};
