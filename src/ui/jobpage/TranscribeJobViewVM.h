#pragma once

#include "ui/jobpage/TranscribeAIChatViewVM.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

class MediaPlayerController;
class SheetPresenter;
class TranscribeExportViewVM;
class TranscribeJob;
class TranscribeJobVM;
class SubtitleTimingVM;
class TimelineVM;
class TranscriptHistory;
class TranscriptPanelVM;
class TranslationVM;

// The page of one job: its toolbar (search and replace, counter, Export, Settings, panel toggle), the
// guard against leaving while a translation runs, and the parts it hosts: the transcript panel, the
// player (none for a job type without media) and, on request, the chat pane and export sheet.
class TranscribeJobViewVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* job READ job CONSTANT)
    Q_PROPERTY(QObject* jobVM READ jobVM CONSTANT)
    Q_PROPERTY(QObject* translationVM READ translationVM CONSTANT)
    Q_PROPERTY(QObject* panel READ panel CONSTANT)
    Q_PROPERTY(QObject* player READ player CONSTANT)
    // The job's undo history while the page is open.
    Q_PROPERTY(QObject* history READ history CONSTANT)
    // Fix Timing, shifts and frame rates, each a step of the history.
    Q_PROPERTY(QObject* subtitleTiming READ subtitleTiming CONSTANT)
    // The waveform timeline under the player.
    Q_PROPERTY(QObject* timeline READ timeline CONSTANT)
    // "audio", "video" or "unsupported".
    Q_PROPERTY(QString previewKind READ previewKind CONSTANT)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    // The id of the segment being played, for the transcript views to mark; empty when none.
    Q_PROPERTY(QString currentSegmentId READ currentSegmentId NOTIFY currentSegmentIdChanged)
    Q_PROPERTY(bool showConfirmExit READ showConfirmExit WRITE setShowConfirmExit NOTIFY changed)
    Q_PROPERTY(bool showExportView READ showExportView WRITE setShowExportView NOTIFY changed)
    Q_PROPERTY(bool showReplaceField READ showReplaceField NOTIFY changed)
    // Replace All with an empty replacement waits for this question's answer.
    Q_PROPERTY(bool showConfirmReplaceWithNothing READ showConfirmReplaceWithNothing NOTIFY changed)
    Q_PROPERTY(bool showCounter READ showCounter NOTIFY changed)
    Q_PROPERTY(QString counterText READ counterText NOTIFY changed)
    Q_PROPERTY(bool isRightPanelVisible READ isRightPanelVisible NOTIFY changed)
    // The page's width, reported by the view; it decides whether the chat and the side panel fit together.
    Q_PROPERTY(double pageWidth READ pageWidth WRITE setPageWidth NOTIFY changed)

public:
    TranscribeJobViewVM(TranscribeJob* job, TranscribeJobVM* jobVM, TranslationVM* translationVM,
                        TranscriptPanelVM* panel, MediaPlayerController* player,
                        TranscribeAIChatViewVM::Services chatServices, AIChatVM* chat, QObject* parent = nullptr);
    ~TranscribeJobViewVM() override;

    // Back: asks first while a translation runs, otherwise leaves.
    Q_INVOKABLE void back();
    // Leave in the dialog: stops the translation, then leaves.
    Q_INVOKABLE void leave();
    Q_INVOKABLE void submitSearch();
    Q_INVOKABLE void clearSearch();
    // Shows the segment: the page's search holds the words (its hit in the segment current), the list
    // scrolls to it and the playhead stands at its start.
    void showSegment(const QString& segmentId, const QString& words);
    Q_INVOKABLE void toggleReplace();
    // With nothing to replace the matches by, asks first: it would delete them.
    Q_INVOKABLE void replaceAll();
    Q_INVOKABLE void confirmReplaceAll();
    Q_INVOKABLE void cancelReplaceAll();
    Q_INVOKABLE void openSettings();
    // Opening the panel or the chat closes the other when both would leave the transcript too narrow.
    Q_INVOKABLE void togglePanel();
    Q_INVOKABLE void toggleChat();
    // The page's own widths: the side panel's, the narrowest the transcript and the chat panes get, and
    // the dividers between the three.
    static constexpr double panelWidth = 450;
    static constexpr double chatMinimumWidth = 300;
    static constexpr double readableTranscriptWidth = 300;
    static constexpr double dividersWidth = 10;
    static bool chatAndPanelFit(double pageWidth);
    // The address of a view of the resource, or an empty one while no such view is built in.
    Q_INVOKABLE static QUrl viewUrl(const QString& viewName);
    // A fresh state for each presentation of the chat pane.
    Q_INVOKABLE QObject* makeChatPane();
    // The export sheet, when shown, is a fresh state stacked by this presenter over the window.
    void setSheetPresenter(SheetPresenter* sheets);

    QObject* job() const;
    QObject* jobVM() const;
    QObject* translationVM() const;
    QObject* panel() const;
    QObject* player() const;
    QObject* history() const;
    QObject* subtitleTiming() const;
    QObject* timeline() const;
    QString previewKind() const;
    QString title() const;
    QString currentSegmentId() const { return m_currentSegmentId; }
    bool showConfirmExit() const { return m_showConfirmExit; }
    void setShowConfirmExit(bool show);
    bool showExportView() const { return m_showExportView; }
    void setShowExportView(bool show);
    bool showReplaceField() const { return m_showReplaceField; }
    bool showConfirmReplaceWithNothing() const { return m_showConfirmReplaceWithNothing; }
    bool showCounter() const;
    QString counterText() const;
    bool isRightPanelVisible() const;
    double pageWidth() const { return m_pageWidth; }
    void setPageWidth(double width);

signals:
    void changed();
    void currentSegmentIdChanged();
    // The page asks its host to take it off the navigation path.
    void leaveRequested();

private:
    void onJobVMChanged();
    void setShowConfirmReplaceWithNothing(bool show);

    QPointer<TranscribeJob> m_job;
    QPointer<TranscribeJobVM> m_jobVM;
    QPointer<TranslationVM> m_translationVM;
    QPointer<TranscriptPanelVM> m_panel;
    QPointer<MediaPlayerController> m_player;
    QPointer<TranscriptHistory> m_history;
    TranscribeAIChatViewVM::Services m_chatServices;
    QPointer<AIChatVM> m_chat;
    QPointer<QObject> m_chatPane;
    QPointer<SheetPresenter> m_sheets;
    QPointer<TranscribeExportViewVM> m_exportSheet;
    QString m_currentSegmentId;
    bool m_showConfirmExit = false;
    bool m_showExportView = false;
    bool m_showReplaceField = false;
    bool m_showConfirmReplaceWithNothing = false;
    double m_pageWidth = 0;
    SubtitleTimingVM* m_subtitleTiming;
    TimelineVM* m_timeline;
};
