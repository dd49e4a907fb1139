#pragma once

#include "pipeline/SearchRule.h"
#include "pipeline/SegmentMatch.h"
#include "pipeline/ViewMode.h"
#include "processing/SubtitleRules.h"

#include <QAbstractListModel>
#include <QColor>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <optional>

class TranscribeJob;
class TranscribeJobVM;
class TranscribeSegment;

// The rows of a job's transcript table: the listed segments in order (favourites only, or all but those
// of hidden speakers), each row's texts with the search hits marked, its time label, speaker and
// background, and when the table should scroll. Changes are gathered and applied once per turn of
// the event loop: an edited segment refreshes its own row, and the rows are only rebuilt where the
// listed segments themselves change.
class SegmentListModel : public QAbstractListModel {
    Q_OBJECT
    Q_MOC_INCLUDE("model/TranscribeJob.h")
    Q_MOC_INCLUDE("pipeline/TranscribeJobVM.h")
    Q_MOC_INCLUDE("model/TranscribeSegment.h")
    Q_PROPERTY(TranscribeJobVM* jobVM READ jobVM WRITE setJobVM NOTIFY jobVMChanged)
    Q_PROPERTY(TranscribeJob* job READ job NOTIFY jobVMChanged)
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
    Q_PROPERTY(int currentRow READ currentRow NOTIFY currentRowChanged)
    // The text colour of marked hits, the view's primary colour.
    Q_PROPERTY(QColor markTextColor READ markTextColor WRITE setMarkTextColor NOTIFY markTextColorChanged)
    // Widths of the speaker and time controls, which follow the job.
    Q_PROPERTY(int speakerControlWidth READ speakerControlWidth NOTIFY controlWidthsChanged)
    Q_PROPERTY(int timeControlWidth READ timeControlWidth NOTIFY controlWidthsChanged)
    // Every name the speaker control can show, for the view to make the column as wide as the widest.
    Q_PROPERTY(QStringList speakerNames READ speakerNames NOTIFY controlWidthsChanged)

public:
    enum Role {
        SegmentRole = Qt::UserRole + 1,
        SegmentIdRole,
        TextRole,
        MarkedTextRole,
        TranslationRole,
        MarkedTranslationRole,
        TimeLabelRole,
        SpeakerNameRole,
        SpeakerColorRole,
        HasSpeakerRole,
        FavoriteRole,
        RowTintRole,
        IsCurrentRole,
        // The subtitle rules: characters a second, and the rules broken (empty when none), one a line.
        CharactersPerSecondRole,
        BrokenRulesRole,
    };
    Q_ENUM(Role)

    explicit SegmentListModel(QObject* parent = nullptr);

    TranscribeJobVM* jobVM() const { return m_jobVM; }
    void setJobVM(TranscribeJobVM* jobVM);
    TranscribeJob* job() const;
    int currentRow() const;
    QColor markTextColor() const { return m_markTextColor; }
    void setMarkTextColor(const QColor& color);
    int speakerControlWidth() const;
    int timeControlWidth() const;
    QStringList speakerNames() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE TranscribeSegment* segmentAt(int row) const;
    // Reads the subtitle rules again from the settings and marks every row by them; each save calls it.
    void reloadSubtitleRules();
    Q_INVOKABLE int rowOfSegment(const QString& id) const;
    // Index of a segment in the job's whole ordered list (hidden segments included); -1 when unknown.
    int orderedIndex(const QString& id) const;
    int orderedCount() const { return m_orderedIndex.size(); }
    // Whether the job's segment at this index of the whole ordered list exists.
    TranscribeSegment* orderedSegmentAt(int index) const;

    // Whether playback moving to a row should scroll: always when the row is not laid out, otherwise
    // when its separator's mid-point lies outside the band from 1/15 to 14/15 of the visible height.
    Q_INVOKABLE static bool needsFollowScroll(bool laidOut, qreal separatorMidY, qreal viewHeight);

    // Applies the pending changes now (they are otherwise applied on the next turn of the event loop).
    Q_INVOKABLE void sync();

signals:
    void jobVMChanged();
    void countChanged();
    void currentRowChanged();
    void markTextColorChanged();
    void controlWidthsChanged();
    // Any segment of the job (listed or not) or its order changed.
    void transcriptChanged();
    // The search term, the current hit or the chosen text (original or translated) changed.
    void searchChanged();
    // A scroll the table should make: the row to the centre, or to the bottom; whenOutsideBand asks the
    // table to check needsFollowScroll first.
    void scrollRequested(int row, bool atBottom, bool whenOutsideBand);

private:
    // What the model last saw of the job view model, to tell what changed.
    struct Seen {
        QPointer<TranscribeSegment> current;
        QString currentId;
        QPointer<TranscribeSegment> editing;
        SearchRule rule;
        qint64 matchIndex = 0;
        QUuid matchId;
        ViewMode mode = ViewMode::source;
        bool hasSpeakers = false;
        bool showMilliseconds = false;
        QStringList speakerNames;
    };

    void scheduleSync();
    void listChanged();
    void segmentChanged(TranscribeSegment* segment);
    void syncJobDisplay();
    bool isListed(const TranscribeSegment& segment) const;
    void syncRows();
    void replaceRows(const QList<TranscribeSegment*>& listed);
    void watch(const QList<TranscribeSegment*>& ordered);
    void followLastSegment(const QList<TranscribeSegment*>& ordered);
    void syncViewModelState();
    static QString unassignedName() { return QStringLiteral("Speaker"); }
    static bool isWatched(const QHash<const QObject*, QMetaObject::Connection>& watched, const QObject* record);
    void unwatchAll();
    void refreshRow(const TranscribeSegment* segment, const QList<int>& roles = {});
    void refreshAll(const QList<int>& roles);
    // The segment after this one in the job's order, hidden ones included.
    const TranscribeSegment* nextOf(const TranscribeSegment* segment) const;
    void honourBackToCurrent();
    QString markedRole(const QString& text) const;

    QPointer<TranscribeJobVM> m_jobVM;
    QPointer<TranscribeJob> m_job;
    QList<QPointer<TranscribeSegment>> m_rows;
    QHash<const TranscribeSegment*, int> m_rowOf;
    QHash<QString, int> m_orderedIndex;
    QList<QPointer<TranscribeSegment>> m_ordered;
    // Handles rather than pointers: a record's address may be reused once it is gone.
    QHash<const QObject*, QMetaObject::Connection> m_watched;
    QHash<const QObject*, QMetaObject::Connection> m_watchedSpeakers;
    QSet<const TranscribeSegment*> m_dirty;
    Seen m_seen;
    QColor m_markTextColor = Qt::black;
    SubtitleRules m_subtitleRules;
    // The start of each segment as the row before it was last marked with.
    mutable QHash<const TranscribeSegment*, float> m_markedNextStart;
    bool m_syncScheduled = false;
    bool m_listDirty = true;
};
