/*
 * Presents a job's segments as a flat list for a view and keeps it in step with the job, its
 * speakers and the job view model. Signals from the job, a segment or the view model only mark
 * what is dirty and schedule one queued sync(). That pass updates display options, order and rows,
 * refreshes dirty segments and then compares the view model with m_seen, the state of the previous
 * pass. m_ordered holds the whole order, m_rows only the listed segments, so an index into one is
 * not valid for the other.
 */
#include "ui/jobpage/SegmentListModel.h"

#include "model/ColorUtils.h"
#include "model/JobStatus.h"
#include "model/SegmentSpeaker.h"
#include "model/TimeUtils.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"
#include "pipeline/TranscribeJobVM.h"
#include "processing/SubtitleRuleSettings.h"
#include "ui/jobpage/SearchMarking.h"
#include "ui/jobpage/SegmentRuleMarks.h"
#include "ui/jobpage/SegmentRowTint.h"

namespace {

constexpr int kSpeakerWidth = 100;
constexpr int kSpeakerWidthWithoutSpeakers = 60;
constexpr int kTimeWidthWithHundredths = 180;
constexpr int kTimeWidth = 130;

const QList<int> kMarkedRoles{SegmentListModel::MarkedTextRole, SegmentListModel::MarkedTranslationRole};
const QList<int> kSpeakerRoles{SegmentListModel::SpeakerNameRole, SegmentListModel::SpeakerColorRole,
                               SegmentListModel::HasSpeakerRole};
const QList<int> kStateRoles{SegmentListModel::RowTintRole, SegmentListModel::IsCurrentRole};
const QList<int> kSubtitleRoles{SegmentListModel::CharactersPerSecondRole, SegmentListModel::BrokenRulesRole};

} // namespace

SegmentListModel::SegmentListModel(QObject* parent)
    : QAbstractListModel(parent), m_subtitleRules(SubtitleRuleSettings::load())
{
    connect(&SubtitleRuleSettings::notifier(), &SubtitleRuleNotifier::saved, this,
            &SegmentListModel::reloadSubtitleRules);
}

void SegmentListModel::setJobVM(TranscribeJobVM* jobVM)
{
    if (m_jobVM == jobVM)
        return;
    if (m_jobVM)
        disconnect(m_jobVM, nullptr, this, nullptr);
    if (m_job)
        disconnect(m_job, nullptr, this, nullptr);
    // The old job's segments and speakers would otherwise keep calling into this model.
    unwatchAll();
    beginResetModel();
    m_jobVM = jobVM;
    m_job = jobVM ? jobVM->transcribeJob() : nullptr;
    m_rows.clear();
    m_rowOf.clear();
    m_ordered.clear();
    m_orderedIndex.clear();
    m_markedNextStart.clear();
    // An empty m_seen makes the first pass compare the new job's state with defaults, not with the
    // old job's.
    m_seen = {};
    endResetModel();
    if (m_job)
        connect(m_job, &TranscribeJob::changed, this, &SegmentListModel::listChanged);
    if (m_jobVM)
        connect(m_jobVM, &TranscribeJobVM::changed, this, &SegmentListModel::scheduleSync);
    emit jobVMChanged();
    // Set by hand, because sync() skips the rows when the list is not dirty. The direct call fills
    // the list before this method returns instead of waiting for the event loop.
    m_listDirty = true;
    sync();
}

TranscribeJob* SegmentListModel::job() const
{
    return m_job;
}

int SegmentListModel::currentRow() const
{
    // Gives -1 also when the current segment exists but is filtered out, since m_rowOf holds
    // listed rows only.
    return m_jobVM ? int(m_rowOf.value(m_jobVM->currentSegment(), -1)) : -1;
}

void SegmentListModel::setMarkTextColor(const QColor& color)
{
    if (color == m_markTextColor)
        return;
    m_markTextColor = color;
    emit markTextColorChanged();
    refreshAll(kMarkedRoles);
}

int SegmentListModel::speakerControlWidth() const
{
    return m_job && !m_job->speakers().isEmpty() ? kSpeakerWidth : kSpeakerWidthWithoutSpeakers;
}

QStringList SegmentListModel::speakerNames() const
{
    QStringList names{unassignedName()};
    if (m_job)
        for (const SegmentSpeaker* speaker : m_job->speakers())
            names.append(speaker->name());
    return names;
}

int SegmentListModel::timeControlWidth() const
{
    return m_job && m_job->showMilliseconds() ? kTimeWidthWithHundredths : kTimeWidth;
}

int SegmentListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QString SegmentListModel::markedRole(const QString& text) const
{
    return SearchMarking::markedHtml(text, m_jobVM ? m_jobVM->searchRule() : SearchRule{}, m_markTextColor);
}

QVariant SegmentListModel::data(const QModelIndex& index, int role) const
{
    TranscribeSegment* segment = segmentAt(index.row());
    if (!segment || !m_job)
        return {};
    const SegmentSpeaker* speaker = segment->speaker();
    switch (role) {
    case SegmentRole:
        return QVariant::fromValue(segment);
    case SegmentIdRole:
        return segment->id();
    case TextRole:
        return segment->text();
    case MarkedTextRole:
        return markedRole(segment->text());
    case TranslationRole:
        return segment->translatedText().value_or(QString());
    case MarkedTranslationRole:
        return markedRole(segment->translatedText().value_or(QString()));
    case TimeLabelRole:
        return formatSegmentTime(m_job->showMilliseconds(), segment->start()) + QStringLiteral(" - ") +
               formatSegmentTime(m_job->showMilliseconds(), segment->end());
    case SpeakerNameRole:
        return speaker ? speaker->name() : unassignedName();
    case SpeakerColorRole:
        return colorFromHex(speaker ? speaker->color() : std::nullopt);
    case HasSpeakerRole:
        return speaker != nullptr;
    case FavoriteRole:
        return segment->favorite();
    case RowTintRole: {
        const SegmentRowTint tint = segmentRowTint(segment, m_jobVM ? m_jobVM->currentSegment() : nullptr,
                                                   m_jobVM ? m_jobVM->editingSegment() : nullptr);
        return segmentRowTintName(tint);
    }
    case IsCurrentRole:
        return m_jobVM && m_jobVM->currentSegment() == segment;
    case CharactersPerSecondRole:
        return SegmentRuleMarks::of(*segment, nextOf(segment), m_subtitleRules).charactersPerSecond;
    case BrokenRulesRole: {
        const TranscribeSegment* next = nextOf(segment);
        // Remembers the start time these marks were worked out with, so that sync() can tell
        // whether a move of the next segment makes them stale.
        if (next)
            m_markedNextStart.insert(next, next->start());
        return SegmentRuleMarks::of(*segment, next, m_subtitleRules).brokenRules;
    }
    default:
        return {};
    }
}

const TranscribeSegment* SegmentListModel::nextOf(const TranscribeSegment* segment) const
{
    // Looks in the whole order, so a segment hidden by a filter still counts as the next one.
    const int index = orderedIndex(segment->id());
    return index >= 0 && index + 1 < m_ordered.size() ? m_ordered.at(index + 1).data() : nullptr;
}

void SegmentListModel::reloadSubtitleRules()
{
    // The rules are held as a copy, so a save has to replace it before the rows are read again.
    m_subtitleRules = SubtitleRuleSettings::load();
    refreshAll(kSubtitleRoles);
}

QHash<int, QByteArray> SegmentListModel::roleNames() const
{
    return {{SegmentRole, "segment"},
            {SegmentIdRole, "segmentId"},
            {TextRole, "text"},
            {MarkedTextRole, "markedText"},
            {TranslationRole, "translation"},
            {MarkedTranslationRole, "markedTranslation"},
            {TimeLabelRole, "timeLabel"},
            {SpeakerNameRole, "speakerName"},
            {SpeakerColorRole, "speakerColor"},
            {HasSpeakerRole, "hasSpeaker"},
            {FavoriteRole, "favorite"},
            {RowTintRole, "rowTint"},
            {IsCurrentRole, "isCurrent"},
            {CharactersPerSecondRole, "charactersPerSecond"},
            {BrokenRulesRole, "brokenRules"}};
}

TranscribeSegment* SegmentListModel::segmentAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).data() : nullptr;
}

int SegmentListModel::rowOfSegment(const QString& id) const
{
    // Goes from the id to the place in the whole order, then from the segment there to its row; -1
    // for an unknown id or a hidden segment.
    const int index = orderedIndex(id);
    return index < 0 ? -1 : int(m_rowOf.value(m_ordered.at(index).data(), -1));
}

int SegmentListModel::orderedIndex(const QString& id) const
{
    return int(m_orderedIndex.value(id, -1));
}

TranscribeSegment* SegmentListModel::orderedSegmentAt(int index) const
{
    return index >= 0 && index < m_ordered.size() ? m_ordered.at(index).data() : nullptr;
}

bool SegmentListModel::needsFollowScroll(bool laidOut, qreal separatorMidY, qreal viewHeight)
{
    // The band without scrolling runs from 1/15 to 14/15 of the height: in a view 600 high, 40 to
    // 560 inclusive. A separator at 30 asks for a scroll, one at 300 does not, and a row not laid
    // out always does.
    return !laidOut || separatorMidY < viewHeight / 15 || separatorMidY > 14 * viewHeight / 15;
}

void SegmentListModel::scheduleSync()
{
    // Many changes in one turn of the event loop lead to a single pass.
    if (m_syncScheduled)
        return;
    m_syncScheduled = true;
    QMetaObject::invokeMethod(this, &SegmentListModel::sync, Qt::QueuedConnection);
}

void SegmentListModel::listChanged()
{
    m_listDirty = true;
    scheduleSync();
}

void SegmentListModel::segmentChanged(TranscribeSegment* segment)
{
    // A change can also alter the order or whether the segment is listed, so the list is marked
    // dirty as well as the row.
    m_dirty.insert(segment);
    listChanged();
}

void SegmentListModel::sync()
{
    // Reset first, so a change that arrives during the pass schedules another one.
    m_syncScheduled = false;
    if (m_listDirty) {
        m_listDirty = false;
        syncJobDisplay();
        syncRows();
        emit transcriptChanged();
    }
    // Runs after syncRows(), because refreshRow() looks rows up in the new m_rowOf. The exchange
    // empties the set before the loop, so a segment that changes meanwhile waits for the next
    // pass.
    for (const TranscribeSegment* segment : std::exchange(m_dirty, {})) {
        refreshRow(segment);
        // The row before was marked by this one's start (the gap between them).
        const auto marked = m_markedNextStart.constFind(segment);
        // If the row before was marked with a next start of 12.0 and this segment now starts at
        // 12.5, that row's subtitle roles are refreshed. A start that was never read for marks has
        // no entry and needs no refresh.
        const int index = segment ? orderedIndex(segment->id()) : -1;
        if (index > 0 && marked != m_markedNextStart.cend() && *marked != segment->start())
            refreshRow(m_ordered.at(index - 1), kSubtitleRoles);
    }
    syncViewModelState();
}

// Display options of the job that change every row or the controls' widths.
void SegmentListModel::syncJobDisplay()
{
    const bool hasSpeakers = m_job && !m_job->speakers().isEmpty();
    const bool showMilliseconds = m_job && m_job->showMilliseconds();
    if (showMilliseconds != m_seen.showMilliseconds)
        refreshAll({TimeLabelRole});
    const QStringList names = speakerNames();
    // Names count too, so renaming a speaker reports the widths as changed even though the two
    // width values depend only on whether speakers exist and on the time format.
    if (hasSpeakers != m_seen.hasSpeakers || showMilliseconds != m_seen.showMilliseconds || names != m_seen.speakerNames)
        emit controlWidthsChanged();
    m_seen.speakerNames = names;
    m_seen.hasSpeakers = hasSpeakers;
    m_seen.showMilliseconds = showMilliseconds;
    if (!m_job)
        return;
    // A speaker is connected once; later passes find it in m_watchedSpeakers. Its change refreshes
    // the speaker roles and also marks the list dirty, because display() decides whether its
    // segments are listed.
    for (SegmentSpeaker* speaker : m_job->speakers())
        if (!isWatched(m_watchedSpeakers, speaker))
            m_watchedSpeakers.insert(speaker, connect(speaker, &PersistentRecord::changed, this, [this] {
                                         refreshAll(kSpeakerRoles);
                                         listChanged();
                                     }));
}

bool SegmentListModel::isListed(const TranscribeSegment& segment) const
{
    // With the favourites filter on, the speaker's display setting is not consulted. A favourite
    // of a hidden speaker is therefore listed.
    if (m_job->showFavOnly())
        return segment.favorite();
    const SegmentSpeaker* speaker = segment.speaker();
    // No speaker, or a speaker without a display setting, counts as shown.
    return !speaker || speaker->display().value_or(true);
}

void SegmentListModel::syncRows()
{
    const QList<TranscribeSegment*> ordered = m_job ? m_job->orderedSegments() : QList<TranscribeSegment*>();
    bool orderChanged = ordered.size() != m_ordered.size();
    for (qsizetype i = 0; !orderChanged && i < ordered.size(); ++i)
        orderChanged = ordered[i] != m_ordered[i];
    if (orderChanged) {
        m_ordered.clear();
        m_orderedIndex.clear();
        for (qsizetype i = 0; i < ordered.size(); ++i) {
            m_ordered.append(ordered[i]);
            m_orderedIndex.insert(ordered[i]->id(), int(i));
        }
        // A segment that joins or leaves also changes the order, so renewing the connections here
        // is enough.
        watch(ordered);
    }
    QList<TranscribeSegment*> listed;
    listed.reserve(ordered.size());
    // The filter runs in each pass, as a favourite or speaker can change while the order stays the
    // same.
    for (TranscribeSegment* segment : ordered)
        if (isListed(*segment))
            listed.append(segment);
    replaceRows(listed);
    if (orderChanged)
        followLastSegment(ordered);
}

// Only the stretch between the unchanged beginning and end is removed and inserted, so the view keeps
// its place when a segment is added, merged, deleted or hidden.
void SegmentListModel::replaceRows(const QList<TranscribeSegment*>& listed)
{
    const qsizetype oldSize = m_rows.size();
    const qsizetype newSize = listed.size();
    qsizetype prefix = 0;
    while (prefix < oldSize && prefix < newSize && m_rows[prefix] == listed[prefix])
        ++prefix;
    qsizetype suffix = 0;
    // The end is compared only within what the prefix left over, so no row is counted twice. From
    // A B C D to A C D, prefix is 1 and suffix 2: row 1 is removed and nothing is inserted.
    while (suffix < oldSize - prefix && suffix < newSize - prefix &&
           m_rows[oldSize - 1 - suffix] == listed[newSize - 1 - suffix])
        ++suffix;
    if (prefix == oldSize && prefix == newSize)
        return;
    const int previousCurrent = currentRow();
    if (oldSize == 0) {
        beginResetModel();
        for (TranscribeSegment* segment : listed)
            m_rows.append(segment);
        endResetModel();
    } else {
        if (prefix + suffix < oldSize) {
            // Qt takes inclusive first and last rows and wants the data changed between the begin
            // and end calls, hence the -1.
            beginRemoveRows({}, int(prefix), int(oldSize - suffix - 1));
            m_rows.remove(prefix, oldSize - suffix - prefix);
            endRemoveRows();
        }
        if (prefix + suffix < newSize) {
            beginInsertRows({}, int(prefix), int(newSize - suffix - 1));
            for (qsizetype i = prefix; i < newSize - suffix; ++i)
                m_rows.insert(i, listed[i]);
            endInsertRows();
        }
    }
    // Row numbers after the edited stretch may have shifted, so the whole map is rebuilt before
    // currentRow() is asked again.
    m_rowOf.clear();
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        m_rowOf.insert(m_rows[i].data(), int(i));
    if (oldSize != newSize)
        emit countChanged();
    if (currentRow() != previousCurrent)
        emit currentRowChanged();
}

void SegmentListModel::watch(const QList<TranscribeSegment*>& ordered)
{
    QHash<const QObject*, QMetaObject::Connection> now;
    now.reserve(ordered.size());
    // Connections that are still good move to the new map; what remains in m_watched is no longer
    // needed and is disconnected below.
    for (TranscribeSegment* segment : ordered)
        now.insert(segment, isWatched(m_watched, segment)
                                ? m_watched.take(segment)
                                : connect(segment, &PersistentRecord::changed, this,
                                          [this, segment] { segmentChanged(segment); }));
    for (const QMetaObject::Connection& left : std::as_const(m_watched))
        disconnect(left);
    m_watched = std::move(now);
}

bool SegmentListModel::isWatched(const QHash<const QObject*, QMetaObject::Connection>& watched, const QObject* record)
{
    const auto found = watched.constFind(record);
    // A connection converts to false once its sender is destroyed. A new record at the same
    // address is therefore not mistaken for a watched one.
    return found != watched.constEnd() && bool(*found);
}

void SegmentListModel::unwatchAll()
{
    for (const QMetaObject::Connection& connection : std::as_const(m_watched))
        disconnect(connection);
    for (const QMetaObject::Connection& connection : std::as_const(m_watchedSpeakers))
        disconnect(connection);
    m_watched.clear();
    m_watchedSpeakers.clear();
}

// While a transcription runs, the newest segment stays in view at the bottom.
void SegmentListModel::followLastSegment(const QList<TranscribeSegment*>& ordered)
{
    if (ordered.isEmpty() || m_job->jobStatus() != JobStatus::running || !m_job->autoScroll())
        return;
    // Needs the rows that replaceRows() has just set; a last segment hidden by a filter gives -1
    // and no scroll.
    const int row = int(m_rowOf.value(ordered.last(), -1));
    if (row >= 0)
        emit scrollRequested(row, true, false);
}

void SegmentListModel::syncViewModelState()
{
    if (!m_jobVM)
        return;
    TranscribeSegment* current = m_jobVM->currentSegment();
    TranscribeSegment* editing = m_jobVM->editingSegment();
    if (current != m_seen.current) {
        refreshRow(m_seen.current, kStateRoles);
        refreshRow(current, kStateRoles);
        emit currentRowChanged();
    }
    if (editing != m_seen.editing) {
        refreshRow(m_seen.editing, kStateRoles);
        refreshRow(editing, kStateRoles);
    }
    const QString currentId = current ? current->id() : QString();
    // The id is compared here, not the pointer. Scrolling to the new current segment is for jobs
    // that are not running, because a running one follows its last segment instead.
    if (current && currentId != m_seen.currentId && m_job && m_job->jobStatus() != JobStatus::running &&
        m_job->showVideoSubtitle() && m_job->autoScroll() && m_rowOf.contains(current))
        emit scrollRequested(m_rowOf.value(current), false, true);
    if (m_jobVM->searchRule() != m_seen.rule)
        refreshAll(kMarkedRoles);
    if (m_jobVM->currentMatchIndex() != m_seen.matchIndex)
        if (TranscribeSegment* match = m_jobVM->searchCurrentSegment(); match && m_rowOf.contains(match))
            emit scrollRequested(m_rowOf.value(match), false, false);
    const std::optional<SegmentMatch> match = m_jobVM->currentMatch();
    const QUuid matchId = match ? match->id : QUuid();
    // Worked out before m_seen is overwritten; searchChanged goes out afterwards, when m_seen
    // already holds the new state. A change of the selected mode counts too, which is how
    // RunningTextVM learns of it.
    const bool searchMoved = m_jobVM->searchRule() != m_seen.rule || matchId != m_seen.matchId ||
                             m_jobVM->selectedMode() != m_seen.mode;
    m_seen.current = current;
    m_seen.currentId = currentId;
    m_seen.editing = editing;
    m_seen.rule = m_jobVM->searchRule();
    m_seen.matchIndex = m_jobVM->currentMatchIndex();
    m_seen.matchId = matchId;
    m_seen.mode = m_jobVM->selectedMode();
    if (searchMoved)
        emit searchChanged();
    honourBackToCurrent();
}

// The request is reset also when there is no current segment to go back to.
void SegmentListModel::honourBackToCurrent()
{
    if (!m_jobVM->backToCurrentSegment())
        return;
    if (const int row = currentRow(); row >= 0)
        emit scrollRequested(row, false, false);
    // Left set, the request would scroll again in each later pass.
    m_jobVM->setBackToCurrentSegment(false);
}

void SegmentListModel::refreshRow(const TranscribeSegment* segment, const QList<int>& roles)
{
    // A segment without a row, such as a hidden one or null, is passed over.
    const int row = int(m_rowOf.value(segment, -1));
    if (segment && row >= 0)
        emit dataChanged(index(row), index(row), roles);
}

void SegmentListModel::refreshAll(const QList<int>& roles)
{
    if (!m_rows.isEmpty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1), roles);
}
