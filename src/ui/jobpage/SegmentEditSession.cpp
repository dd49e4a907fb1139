/*
 * Keeps working copies of a segment's text, translation and times while its editors are open and
 * writes them back through TranscriptHistory. Each start method first calls begin(), which names
 * the segment in the job view model, then sets the editor's flag and, except for the speaker,
 * loads the copy. Text and translation are written on commit, times at each step. The view model's
 * changed signal leads to editingSegmentChanged(), which commits and closes when a different
 * segment is edited, so the flags decide what is still to be written.
 */
#include "ui/jobpage/SegmentEditSession.h"

#include "model/ColorUtils.h"
#include "model/SegmentSpeaker.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"
#include "pipeline/TranscribeJobVM.h"
#include "ui/jobpage/RecordSave.h"
#include "ui/jobpage/SpeakersByIndex.h"
#include "ui/jobpage/undo/TranscriptHistory.h"
#include "ui/shell/QmlSetup.h"

#include <QFile>

#include <QVariantMap>

#include <algorithm>
#include <limits>

SegmentEditSession::SegmentEditSession(QObject* parent) : QObject(parent) {}

void SegmentEditSession::setJobVM(TranscribeJobVM* jobVM)
{
    if (m_jobVM == jobVM)
        return;
    if (m_jobVM)
        disconnect(m_jobVM, nullptr, this, nullptr);
    m_jobVM = jobVM;
    // Taking the present value as already seen keeps the first changed signal from looking like a
    // switch to another segment.
    m_seenEditing = jobVM ? jobVM->editingSegment() : nullptr;
    if (jobVM)
        connect(jobVM, &TranscribeJobVM::changed, this, &SegmentEditSession::editingSegmentChanged);
    emit jobVMChanged();
}

void SegmentEditSession::setLocalText(const QString& text)
{
    if (text == m_localText)
        return;
    m_localText = text;
    emit changed();
}

void SegmentEditSession::setLocalTranslation(const QString& text)
{
    if (text == m_localTranslation)
        return;
    m_localTranslation = text;
    emit changed();
}

void SegmentEditSession::setLocalStartTime(float seconds)
{
    m_localStartTime = seconds;
    // Outside an open times editor only the working copy changes. The step name is the one that
    // startTimestampEdit() begins and closeEditors() commits, so all three must use timesStep.
    if (m_segment && m_isEditingTimestamp)
        TranscriptHistory::change(m_jobVM, timesStep, [&] {
            m_segment->setStart(seconds);
            save();
        });
    emit changed();
}

void SegmentEditSession::setLocalEndTime(float seconds)
{
    m_localEndTime = seconds;
    if (m_segment && m_isEditingTimestamp)
        TranscriptHistory::change(m_jobVM, timesStep, [&] {
            m_segment->setEnd(seconds);
            save();
        });
    emit changed();
}

// Overlapping or unordered neighbours would contradict the segment's own times; its own time then
// stands in as the bound, so the editor always gets minStart <= end and maxEnd >= start.
float SegmentEditSession::minStart() const
{
    TranscribeJob* job = m_segment ? m_segment->job() : nullptr;
    if (!job)
        return 0;
    const QList<TranscribeSegment*> ordered = job->orderedSegments();
    const qsizetype index = ordered.indexOf(m_segment.data());
    // The first segment has no predecessor and gets 0. If the previous one ends at 5.0 but this
    // one ends at 4.0, the result is 4.0.
    const float previousEnd = index > 0 ? ordered[index - 1]->end() : 0.0f;
    return std::min(previousEnd, m_segment->end());
}

float SegmentEditSession::maxEnd() const
{
    TranscribeJob* job = m_segment ? m_segment->job() : nullptr;
    const QList<TranscribeSegment*> ordered = job ? job->orderedSegments() : QList<TranscribeSegment*>();
    const qsizetype index = ordered.indexOf(m_segment.data());
    // The last segment has no upper limit. If the next one starts at 7.0 but this one starts at
    // 8.0, the bound returned below is 8.0.
    const float nextStart = index >= 0 && index + 1 < ordered.size() ? ordered[index + 1]->start()
                                                                     : std::numeric_limits<float>::max();
    return m_segment ? std::max(nextStart, m_segment->start()) : nextStart;
}

QUrl SegmentEditSession::timestampEditorUrl()
{
    const QUrl url = QmlSetup::viewUrl(QStringLiteral("TimestampInlineEditView"));
    // QFile reaches built-in resources by paths that begin with a colon, so one is put before the
    // URL's path.
    return QFile::exists(QLatin1Char(':') + url.path()) ? url : QUrl();
}

// Naming the segment as edited first lets the previous one commit and close.
void SegmentEditSession::begin(TranscribeSegment* segment)
{
    if (m_jobVM)
        m_jobVM->setEditingSegment(segment);
    // Reopening on the same segment leaves its other editors open, so text and translation can be
    // edited side by side.
    if (m_segment != segment) {
        closeEditors();
        // Replaced only now: until this point m_segment has to be the old one, because
        // editingSegmentChanged() commits into it.
        m_segment = segment;
    }
}

void SegmentEditSession::startTextEdit(TranscribeSegment* segment)
{
    if (!segment)
        return;
    begin(segment);
    m_localText = segment->text();
    m_isEditingText = true;
    emit changed();
}

void SegmentEditSession::startTranslationEdit(TranscribeSegment* segment)
{
    if (!segment)
        return;
    begin(segment);
    m_localTranslation = segment->translatedText().value_or(QString());
    m_isEditingTranslation = true;
    emit changed();
}

void SegmentEditSession::startTimestampEdit(TranscribeSegment* segment)
{
    if (!segment)
        return;
    begin(segment);
    m_localStartTime = segment->start();
    m_localEndTime = segment->end();
    m_isEditingTimestamp = true;
    if (TranscriptHistory* history = TranscriptHistory::of(m_jobVM))
        history->begin(timesStep);
    emit changed();
}

void SegmentEditSession::startSpeakerEdit(TranscribeSegment* segment)
{
    if (!segment)
        return;
    begin(segment);
    m_isEditingSpeaker = true;
    emit changed();
}

void SegmentEditSession::finishText()
{
    if (!m_isEditingText)
        return;
    commitText();
    // Cleared before the view model is told, so editingSegmentChanged() finds no open text editor
    // and does not commit a second time.
    m_isEditingText = false;
    emit changed();
    if (m_jobVM)
        m_jobVM->setEditingSegment(nullptr);
}

void SegmentEditSession::finishTranslation()
{
    if (!m_isEditingTranslation)
        return;
    commitTranslation();
    m_isEditingTranslation = false;
    emit changed();
    if (m_jobVM)
        m_jobVM->setEditingSegment(nullptr);
}

void SegmentEditSession::endRowEditing(TranscribeSegment* segment)
{
    if (!segment || segment != m_segment)
        return;
    // Both commits check their own flag, so calling them with a closed editor writes nothing. They
    // must come before closeEditors(), which clears the flags.
    commitText();
    commitTranslation();
    closeEditors();
    // By now the view model may name another segment, whose edit must not be ended.
    if (m_jobVM && m_jobVM->editingSegment() == segment)
        m_jobVM->setEditingSegment(nullptr);
}

QVariantList SegmentEditSession::speakerChoices(TranscribeSegment* segment) const
{
    QVariantList choices{QVariantMap{{"value", QString::fromLatin1(unassigned)}, {"name", "Speaker"}, {"color", {}}}};
    for (const SegmentSpeaker* speaker : speakersByIndex(segment ? segment->job() : nullptr))
        choices.append(QVariantMap{{"value", speaker->id()}, {"name", speaker->name()},
                                   {"color", colorFromHex(speaker->color())}});
    return choices;
}

QString SegmentEditSession::speakerSelection(TranscribeSegment* segment) const
{
    const SegmentSpeaker* speaker = segment ? segment->speaker() : nullptr;
    // Gives the same strings that speakerChoices() puts under value, so the two can be matched.
    return speaker ? speaker->id() : QString::fromLatin1(unassigned);
}

void SegmentEditSession::chooseSpeaker(TranscribeSegment* segment, const QString& value)
{
    if (!segment)
        return;
    TranscriptHistory::record(m_jobVM, QStringLiteral("Assign Speaker"), [&] {
        if (value == QLatin1String(unassigned)) {
            segment->setSpeaker(nullptr);
        } else if (TranscribeJob* job = segment->job()) {
            const QList<SegmentSpeaker*> speakers = job->speakers();
            const auto found = std::find_if(speakers.begin(), speakers.end(),
                                            [&](const SegmentSpeaker* speaker) { return speaker->id() == value; });
            if (found != speakers.end())
                segment->setSpeaker(*found);
        }
        saveRecordContext(segment);
    });
    // The segment can be one whose editors this session does not hold; the session's flags then
    // stay as they are.
    if (segment == m_segment) {
        m_isEditingSpeaker = false;
        emit changed();
    }
    if (m_jobVM)
        m_jobVM->setEditingSegment(nullptr);
}

// Another segment (or none) is now edited: whatever this one had open is kept, then every editor closes.
void SegmentEditSession::editingSegmentChanged()
{
    TranscribeSegment* editing = m_jobVM ? m_jobVM->editingSegment() : nullptr;
    // The changed signal also reports other changes of the view model; comparing with the last
    // seen segment lets only a real switch through.
    if (editing == m_seenEditing)
        return;
    m_seenEditing = editing;
    // When begin() reopens on the current segment, its editors must stay open.
    if (!m_segment || editing == m_segment)
        return;
    if (m_isEditingText)
        commitText();
    if (m_isEditingTranslation)
        commitTranslation();
    closeEditors();
}

// Also an empty or unchanged text; only the text changes, never the original text or the words.
void SegmentEditSession::commitText()
{
    if (!m_segment || !m_isEditingText)
        return;
    TranscriptHistory::record(m_jobVM, QStringLiteral("Edit Text"), [this] {
        m_segment->setText(m_localText);
        save();
    });
}

// An emptied translation is kept as empty text, not as no translation.
void SegmentEditSession::commitTranslation()
{
    if (!m_segment || !m_isEditingTranslation)
        return;
    TranscriptHistory::record(m_jobVM, QStringLiteral("Edit Translation"), [this] {
        m_segment->setTranslatedText(m_localTranslation);
        save();
    });
}

void SegmentEditSession::closeEditors()
{
    // Read before the flags are cleared, so changed is emitted only if an editor was open.
    const bool open = m_isEditingText || m_isEditingTranslation || m_isEditingTimestamp || m_isEditingSpeaker;
    // Times are already in the segment, so closing only has to end their history step.
    if (TranscriptHistory* history = m_isEditingTimestamp ? TranscriptHistory::of(m_jobVM) : nullptr)
        history->commit(timesStep);
    m_isEditingText = m_isEditingTranslation = m_isEditingTimestamp = m_isEditingSpeaker = false;
    if (open)
        emit changed();
}

void SegmentEditSession::save()
{
    saveRecordContext(m_segment);
}
