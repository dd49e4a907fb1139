/*
 * Drives the page of one job and decides which of its parts may be open together. It owns the
 * panel, the player and the history, and makes the chat pane and export sheet on request. Search,
 * replace and panel actions go to the job's view model, whose changed signal comes back through
 * onJobVMChanged and is passed on as the page's own, so the view can read counter, segment and
 * panel state from here.
 */
#include "ui/jobpage/TranscribeJobViewVM.h"

#include "ai/AIChatVM.h"
#include "pipeline/TranscribeJobListVM.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"
#include "pipeline/TranscribeJobVM.h"
#include "processing/TranslationVM.h"
#include "ui/export/TranscribeExportViewVM.h"
#include "ui/jobpage/MediaPlayerController.h"
#include "ui/jobpage/SubtitleTimingVM.h"
#include "ui/jobpage/TimelineVM.h"
#include "ui/jobpage/TranscriptPanelVM.h"
#include "ui/jobpage/undo/TranscriptHistory.h"
#include "ui/shell/GlobalContextVM.h"
#include "ui/shell/SheetRelease.h"

#include <QQmlEngine>

#include <QFile>

TranscribeJobViewVM::TranscribeJobViewVM(TranscribeJob* job, TranscribeJobVM* jobVM, TranslationVM* translationVM,
                                         TranscriptPanelVM* panel, MediaPlayerController* player,
                                         TranscribeAIChatViewVM::Services chatServices, AIChatVM* chat,
                                         QObject* parent)
    : QObject(parent), m_job(job), m_jobVM(jobVM), m_translationVM(translationVM), m_panel(panel), m_player(player),
      m_chatServices(std::move(chatServices)), m_chat(chat), m_subtitleTiming(new SubtitleTimingVM(jobVM, this)),
      m_timeline(new TimelineVM(jobVM, player, this))
{
    // Panel and player become children of the page and are deleted with it; the job, its view
    // model, the translation and the chat are not reparented.
    if (m_panel)
        m_panel->setParent(this);
    if (m_player)
        m_player->setParent(this);
    if (m_jobVM) {
        TranscribeJobListVM& list = m_jobVM->transcribeJobListVM();
        m_history = new TranscriptHistory(*m_jobVM, {translationVM, list.getSpeakerDiarizationVM(job)});
        connect(m_jobVM, &TranscribeJobVM::changed, this, &TranscribeJobViewVM::onJobVMChanged);
    }
    if (m_job)
        connect(m_job, &TranscribeJob::changed, this, &TranscribeJobViewVM::changed);
    if (m_panel)
        connect(m_panel, &TranscriptPanelVM::closeRequested, this, &TranscribeJobViewVM::leaveRequested);
    // Takes over a segment that is already current, since the connection above reports just later
    // changes.
    onJobVMChanged();
}

// The history goes with the page; the job's view model outlives both.
TranscribeJobViewVM::~TranscribeJobViewVM()
{
    // Runs before QObject deletes the page's children, so the history goes while they still exist.
    // If it is already gone, the QPointer is null and nothing happens.
    delete m_history;
}

QObject* TranscribeJobViewVM::history() const
{
    return m_history;
}

QObject* TranscribeJobViewVM::subtitleTiming() const
{
    return m_subtitleTiming;
}

QObject* TranscribeJobViewVM::timeline() const
{
    return m_timeline;
}

void TranscribeJobViewVM::onJobVMChanged()
{
    TranscribeSegment* current = m_jobVM ? m_jobVM->currentSegment() : nullptr;
    const QString id = current ? current->id() : QString();
    // The view model's changed is not specific to the segment, so the ids are compared to raise
    // currentSegmentIdChanged just when the segment differs. Going from none to none compares two
    // empty ids and raises nothing.
    if (id != m_currentSegmentId) {
        m_currentSegmentId = id;
        emit currentSegmentIdChanged();
    }
    emit changed();
}

void TranscribeJobViewVM::back()
{
    if (m_translationVM && m_translationVM->isTranslating())
        return setShowConfirmExit(true);
    emit leaveRequested();
}

void TranscribeJobViewVM::leave()
{
    setShowConfirmExit(false);
    if (m_translationVM) {
        // Cancelling asks the task to stop and does not wait for it, so the page leaves at once.
        if (std::optional<QFuture<void>> task = m_translationVM->translationTask())
            task->cancel();
    }
    emit leaveRequested();
}

void TranscribeJobViewVM::submitSearch()
{
    if (m_jobVM && m_jobVM->totalMatches() > 0)
        m_jobVM->nextMatch();
}

void TranscribeJobViewVM::clearSearch()
{
    if (m_jobVM)
        m_jobVM->setSearchKeyword(QString());
    m_showReplaceField = false;
    emit changed();
}

void TranscribeJobViewVM::showSegment(const QString& segmentId, const QString& words)
{
    if (!m_job || !m_jobVM)
        return;
    TranscribeSegment* target = nullptr;
    for (TranscribeSegment* segment : m_job->orderedSegments())
        if (segment->id() == segmentId)
            target = segment;
    if (!target)
        return;
    m_jobVM->setSearchKeyword(words);
    // The search runs on a later turn; this comes after it.
    QMetaObject::invokeMethod(
        this,
        [this, target = QPointer<TranscribeSegment>(target)] {
            // Segment and view model may have been deleted by the time this queued call runs. The
            // page is its context, so the call is dropped if the page itself goes.
            if (!target || !m_jobVM)
                return;
            const QList<SegmentMatch> matches = m_jobVM->matches();
            // Picks the target's first hit: with hits in segments A, B, B and target B the index
            // becomes 1. Without a hit the index stays, and the segment is still made current
            // below.
            for (qsizetype index = 0; index < matches.size(); ++index)
                if (matches[index].segmentID == target->id()) {
                    m_jobVM->setCurrentMatchIndex(index);
                    break;
                }
            m_jobVM->setSearchCurrentSegment(target);
            m_jobVM->setCurrentSegment(target);
            m_jobVM->setBackToCurrentSegment(true);
        },
        Qt::QueuedConnection);
    // Needs just the start time, not the search result, so the slider and the player move at once,
    // before the queued part.
    m_jobVM->setSliderCurrentTime(target->start());
    if (m_player)
        m_player->seekToTime(target->start());
}

void TranscribeJobViewVM::toggleReplace()
{
    m_showReplaceField = !m_showReplaceField;
    emit changed();
}

void TranscribeJobViewVM::replaceAll()
{
    if (!m_jobVM)
        return;
    if (m_jobVM->replaceText().isEmpty() && m_jobVM->totalMatches() > 0)
        return setShowConfirmReplaceWithNothing(true);
    confirmReplaceAll();
}

void TranscribeJobViewVM::confirmReplaceAll()
{
    setShowConfirmReplaceWithNothing(false);
    // Reached directly from replaceAll or from the question's answer; either way the change runs
    // inside record, which ties it to the undo history under this name.
    if (m_jobVM)
        TranscriptHistory::record(m_jobVM, QStringLiteral("Replace All"), [this] { m_jobVM->replaceAll(); });
}

void TranscribeJobViewVM::cancelReplaceAll()
{
    setShowConfirmReplaceWithNothing(false);
}

void TranscribeJobViewVM::setShowConfirmReplaceWithNothing(bool show)
{
    if (show == m_showConfirmReplaceWithNothing)
        return;
    m_showConfirmReplaceWithNothing = show;
    emit changed();
}

// The sheet reads its tab as it opens, so the tab goes first.
void TranscribeJobViewVM::openSettings()
{
    if (!m_chatServices.globalContext)
        return;
    m_chatServices.globalContext->setInitSettingsTab(SettingsTab::general);
    m_chatServices.globalContext->setShowSettingsSheet(true);
}

void TranscribeJobViewVM::togglePanel()
{
    if (!m_jobVM)
        return;
    const bool open = !m_jobVM->isRightPanelVisible();
    m_jobVM->setIsRightPanelVisible(open);
    // The pane opened last wins. The page width is 0 until the view reports one, and until then
    // nothing fits, so opening either closes the other.
    if (open && !chatAndPanelFit(m_pageWidth))
        m_jobVM->setShowAIChatView(false);
}

void TranscribeJobViewVM::toggleChat()
{
    if (!m_jobVM)
        return;
    const bool open = !m_jobVM->showAIChatView();
    m_jobVM->setShowAIChatView(open);
    if (open && !chatAndPanelFit(m_pageWidth))
        m_jobVM->setIsRightPanelVisible(false);
}

bool TranscribeJobViewVM::chatAndPanelFit(double pageWidth)
{
    // The sum is 300 + 300 + 450 + 10 = 1060: a page 1060 wide holds all three, one of 1059 does
    // not.
    return pageWidth >= readableTranscriptWidth + chatMinimumWidth + panelWidth + dividersWidth;
}

void TranscribeJobViewVM::setPageWidth(double width)
{
    if (qFuzzyCompare(width, m_pageWidth))
        return;
    // Widening the page later does not bring a closed chat back, and a width of 0 closes nothing.
    m_pageWidth = width;
    // A window made narrower keeps the transcript readable by closing the chat.
    if (width > 0 && m_jobVM && m_jobVM->showAIChatView() && m_jobVM->isRightPanelVisible() && !chatAndPanelFit(width))
        m_jobVM->setShowAIChatView(false);
    emit changed();
}

QUrl TranscribeJobViewVM::viewUrl(const QString& viewName)
{
    for (const QString& folder : {QStringLiteral("jobpage"), QStringLiteral("sidepanel")}) {
        // The same path is tested as a file with the prefix ":" and returned as a URL with "qrc:".
        // jobpage is searched first, so it wins when both folders hold the name.
        const QString path = QStringLiteral("/qml/%1/%2.qml").arg(folder, viewName);
        if (QFile::exists(":" + path))
            return QUrl("qrc:" + path);
    }
    return {};
}

QObject* TranscribeJobViewVM::makeChatPane()
{
    // Deleted later, because the view may still be using the old pane during this call. The
    // conversation is kept in the chat state, so a fresh pane loses none of it.
    if (m_chatPane)
        m_chatPane->deleteLater();
    m_chatPane = m_chat ? new TranscribeAIChatViewVM(m_chat, m_job, m_chatServices, this) : nullptr;
    return m_chatPane;
}

void TranscribeJobViewVM::setSheetPresenter(SheetPresenter* sheets)
{
    m_sheets = sheets;
    if (!m_sheets)
        return;
    connect(m_sheets, &SheetPresenter::dismissed, this, [this](QObject* sheet) {
        if (sheet != m_exportSheet)
            return;
        releaseSheet(m_exportSheet, [] {});
        // Reset by hand, not through setShowExportView(false), which would ask the presenter to
        // close a sheet it has already dismissed.
        m_showExportView = false;
        emit changed();
    });
}

QObject* TranscribeJobViewVM::job() const
{
    return m_job;
}

QObject* TranscribeJobViewVM::jobVM() const
{
    return m_jobVM;
}

QObject* TranscribeJobViewVM::translationVM() const
{
    return m_translationVM;
}

QObject* TranscribeJobViewVM::panel() const
{
    return m_panel;
}

QObject* TranscribeJobViewVM::player() const
{
    return m_player;
}

QString TranscribeJobViewVM::previewKind() const
{
    return m_player ? m_player->mediaType() : QStringLiteral("unsupported");
}

QString TranscribeJobViewVM::title() const
{
    return m_job ? m_job->title() : QString();
}

void TranscribeJobViewVM::setShowConfirmExit(bool show)
{
    m_showConfirmExit = show;
    emit changed();
}

void TranscribeJobViewVM::setShowExportView(bool show)
{
    if (show == m_showExportView)
        return;
    if (!show) {
        closeSheet(m_sheets.data(), m_exportSheet, [] {});
        m_showExportView = false;
        emit changed();
        return;
    }
    if (!m_sheets)
        return;
    m_exportSheet = new TranscribeExportViewVM(m_job, this);
    // Keeps the QML engine from garbage-collecting the sheet, which this page releases itself.
    QQmlEngine::setObjectOwnership(m_exportSheet, QQmlEngine::CppOwnership);
    // Sheet and flag are in place before present runs, so a dismissal raised during it finds both
    // and resets them.
    m_showExportView = true;
    emit changed();
    m_sheets->present(QStringLiteral("TranscribeExportView"), m_exportSheet);
}

bool TranscribeJobViewVM::showCounter() const
{
    return m_jobVM && m_jobVM->totalMatches() >= 1;
}

QString TranscribeJobViewVM::counterText() const
{
    if (!m_jobVM)
        return {};
    // The index counts from 0, the text from 1: index 1 of 3 hits reads "2 / 3".
    return QStringLiteral("%1 / %2").arg(m_jobVM->currentMatchIndex() + 1).arg(m_jobVM->totalMatches());
}

bool TranscribeJobViewVM::isRightPanelVisible() const
{
    return m_jobVM && m_jobVM->isRightPanelVisible();
}
