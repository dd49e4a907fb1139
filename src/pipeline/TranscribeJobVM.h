#pragma once

#include "model/ConversionError.h"
#include "model/LanguageOption.h"
#include "model/Result.h"
#include "model/SottovoxModel.h"
#include "model/TranscribeSegment.h"
#include "pipeline/SearchRule.h"
#include "pipeline/SegmentMatch.h"
#include "pipeline/ViewMode.h"

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class AppleModelVM;
class AppleTranscribeVM;
class AudioConversion;
class MarlowaveModelVM;
class MarlowaveTranscribeVM;
class ModelContext;
class SottovoxModelVM;
class SottovoxTranscribeVM;
class SystemSettingVM;
class TranscribeJob;
class TranscribeJobListVM;
class WhisperCppModelVM;
class WhisperCppTranscribeVM;

// The view model of one job: the model and language of its next run, the run itself from the media to
// the job's final status, the preparation of its WAV file, and the job page's player, search and editing
// state. Made and kept by the job registry, one per job; everything happens on the main thread.
class TranscribeJobVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isPlaying READ isPlaying WRITE setIsPlaying NOTIFY changed)
    Q_PROPERTY(float sliderCurrentTime READ sliderCurrentTime WRITE setSliderCurrentTime NOTIFY changed)
    Q_PROPERTY(TranscribeSegment* currentSegment READ currentSegment WRITE setCurrentSegment NOTIFY changed)
    Q_PROPERTY(TranscribeSegment* jumpSegment READ jumpSegment WRITE setJumpSegment NOTIFY changed)
    Q_PROPERTY(TranscribeSegment* editingSegment READ editingSegment WRITE setEditingSegment NOTIFY changed)
    Q_PROPERTY(TranscribeSegment* searchCurrentSegment READ searchCurrentSegment WRITE setSearchCurrentSegment NOTIFY changed)
    Q_PROPERTY(bool backToCurrentSegment READ backToCurrentSegment WRITE setBackToCurrentSegment NOTIFY changed)
    Q_PROPERTY(QString searchKeyword READ searchKeyword WRITE setSearchKeyword NOTIFY changed)
    Q_PROPERTY(QString replaceText READ replaceText WRITE setReplaceText NOTIFY changed)
    Q_PROPERTY(bool searchWholeWords READ searchWholeWords WRITE setSearchWholeWords NOTIFY changed)
    Q_PROPERTY(bool searchMatchCase READ searchMatchCase WRITE setSearchMatchCase NOTIFY changed)
    Q_PROPERTY(qint64 currentMatchIndex READ currentMatchIndex WRITE setCurrentMatchIndex NOTIFY changed)
    Q_PROPERTY(qint64 totalMatches READ totalMatches NOTIFY changed)
    Q_PROPERTY(QList<SegmentMatch> matches READ matches NOTIFY changed)
    Q_PROPERTY(bool showAIChatView READ showAIChatView WRITE setShowAIChatView NOTIFY changed)
    Q_PROPERTY(bool isRightPanelVisible READ isRightPanelVisible WRITE setIsRightPanelVisible NOTIFY changed)
    Q_PROPERTY(SottovoxModel* selectedModel READ selectedModel WRITE setSelectedModel NOTIFY changed)
    Q_PROPERTY(std::optional<LanguageOption> selectedLanguage READ selectedLanguage WRITE setSelectedLanguage NOTIFY changed)
    Q_PROPERTY(ViewMode selectedMode READ selectedMode WRITE setSelectedMode NOTIFY changed)
    Q_PROPERTY(TranscribeSegment* segmentToEditTimestamp READ segmentToEditTimestamp WRITE setSegmentToEditTimestamp NOTIFY changed)
    Q_PROPERTY(bool showWaveView READ showWaveView WRITE setShowWaveView NOTIFY changed)
    Q_PROPERTY(float editingStart READ editingStart WRITE setEditingStart NOTIFY changed)
    Q_PROPERTY(float editingEnd READ editingEnd WRITE setEditingEnd NOTIFY changed)
    Q_PROPERTY(QString editingText READ editingText WRITE setEditingText NOTIFY changed)
    Q_PROPERTY(QString editingTranslateText READ editingTranslateText WRITE setEditingTranslateText NOTIFY changed)
    Q_PROPERTY(float conversionProgress READ conversionProgress NOTIFY changed)
    Q_PROPERTY(bool isConverting READ isConverting NOTIFY changed)
    Q_PROPERTY(std::optional<QString> errorMessage READ errorMessage NOTIFY changed)
    Q_PROPERTY(bool isCompleted READ isCompleted NOTIFY changed)
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)

public:
    using Done = std::function<void()>;
    using PrepareCompletion = std::function<void(const std::optional<ConversionError>&)>;

    // The job's runners and the catalogues, as the registry hands them over.
    struct Engines {
        SottovoxTranscribeVM* sottovoxTranscribeVM = nullptr;
        MarlowaveTranscribeVM* marlowaveTranscribeVM = nullptr;
        WhisperCppTranscribeVM* whisperCppTranscribeVM = nullptr;
        AppleTranscribeVM* appleTranscribeVM = nullptr;
        SottovoxModelVM* sottovoxModelVM = nullptr;
        MarlowaveModelVM* marlowaveModelVM = nullptr;
        WhisperCppModelVM* whisperCppModelVM = nullptr; // optional
        AppleModelVM* appleModelVM = nullptr;
    };

    TranscribeJobVM(ModelContext& modelContext, TranscribeJob* transcribeJob, TranscribeJobListVM& transcribeJobListVM,
                    const Engines& engines, SystemSettingVM& systemSettingVM,
                    QDBusConnection notificationBus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

    TranscribeJob* transcribeJob() const;
    ModelContext& modelContext() const { return m_modelContext; }
    // The registry that made this view model; it holds the job's other view models.
    TranscribeJobListVM& transcribeJobListVM() const { return m_transcribeJobListVM; }
    const Engines& engines() const { return m_engines; }

    // Choosing the next run's model and language.
    void selectModel();
    void selectLanguage();
    // After the model changed: the chosen language stays when the model offers it, else the settings'
    // default, then English, then the model's first language.
    void keepLanguageOffered();

    // Starts the job, or queues it while another job runs; done runs when the run has ended or stopped.
    void transcribe(Done done = {});
    // The job's converted audio: "<id>-audio.wav" in the data folder's "audio" folder (created when missing).
    Result<QString> cachedWavURL() const;
    // Deletes the job's segments (and their words) from the store.
    void deleteAllSegments();
    // Copies an input that already is a whole 16 kHz mono 16-bit PCM WAV and converts any other input
    // to output; a WAV whose header no real file could have fails. The completion runs exactly once.
    void prepareWavFile(const QString& input, const QString& output, PrepareCompletion completion);
    // Runs the engine of the row on the WAV file, then the end of the run: status, notification,
    // hand-over to automatic export.
    void dispatchToEngine(const QString& wavPath, SottovoxModel* model, const LanguageOption& language, Done done);
    template <typename Runner>
    void runEngine(Runner* runner, const QString& wavPath, SottovoxModel* model, const LanguageOption& language,
                   Done done);
    // The on-device title and description; the on-device language model is unavailable on this system.
    void generateTitleSummary();
    // Set errorMessage on a later turn of the event loop.
    void reportNoModelSelected();
    void reportNoTargetLanguage();

    // Search and replace over the transcript.
    void searchSegments();
    void nextMatch();
    void previousMatch();
    std::optional<SegmentMatch> currentMatch() const;
    void jumpToCurrentMatch();
    void replaceAll();

    // Cancelling and editing.
    void cancelTranscription();
    void deleteSegment(TranscribeSegment* segment);
    // An empty segment right after `after`, newSegmentSeconds long where the gap after it allows.
    void insertSegment(TranscribeSegment* after);
    static constexpr float newSegmentSeconds = 2.0f;
    void deleteSourceAndCachedWav(TranscribeJob* job);

    bool isPlaying() const { return m_isPlaying; }
    void setIsPlaying(bool value) { set(m_isPlaying, value); }
    float sliderCurrentTime() const { return m_sliderCurrentTime; }
    void setSliderCurrentTime(float value) { set(m_sliderCurrentTime, value); }
    TranscribeSegment* currentSegment() const { return m_currentSegment; }
    void setCurrentSegment(TranscribeSegment* value) { setSegment(m_currentSegment, value); }
    TranscribeSegment* jumpSegment() const { return m_jumpSegment; }
    void setJumpSegment(TranscribeSegment* value) { setSegment(m_jumpSegment, value); }
    TranscribeSegment* editingSegment() const { return m_editingSegment; }
    void setEditingSegment(TranscribeSegment* value) { setSegment(m_editingSegment, value); }
    TranscribeSegment* searchCurrentSegment() const { return m_searchCurrentSegment; }
    void setSearchCurrentSegment(TranscribeSegment* value) { setSegment(m_searchCurrentSegment, value); }
    bool backToCurrentSegment() const { return m_backToCurrentSegment; }
    void setBackToCurrentSegment(bool value) { set(m_backToCurrentSegment, value); }
    QString searchKeyword() const { return m_searchRule.keyword; }
    // Every assignment, even of the same text, runs one search on a later turn of the event loop.
    void setSearchKeyword(const QString& value);
    QString replaceText() const { return m_replaceText; }
    // Whole words only (the default) and the keyword's case; each change searches again.
    bool searchWholeWords() const { return m_searchRule.wholeWords; }
    void setSearchWholeWords(bool value);
    bool searchMatchCase() const { return m_searchRule.matchCase; }
    void setSearchMatchCase(bool value);
    const SearchRule& searchRule() const { return m_searchRule; }
    void setReplaceText(const QString& value) { set(m_replaceText, value); }
    qint64 currentMatchIndex() const { return m_currentMatchIndex; }
    void setCurrentMatchIndex(qint64 value) { set(m_currentMatchIndex, value); }
    qint64 totalMatches() const { return m_totalMatches; }
    QList<SegmentMatch> matches() const { return m_matches; }
    bool showAIChatView() const { return m_showAIChatView; }
    void setShowAIChatView(bool value) { set(m_showAIChatView, value); }
    bool isRightPanelVisible() const { return m_isRightPanelVisible; }
    void setIsRightPanelVisible(bool value) { set(m_isRightPanelVisible, value); }
    SottovoxModel* selectedModel() const { return m_selectedModel; }
    void setSelectedModel(SottovoxModel* value);
    std::optional<LanguageOption> selectedLanguage() const { return m_selectedLanguage; }
    void setSelectedLanguage(const std::optional<LanguageOption>& value) { set(m_selectedLanguage, value); }
    ViewMode selectedMode() const { return m_selectedMode; }
    void setSelectedMode(ViewMode value) { set(m_selectedMode, value); }
    TranscribeSegment* segmentToEditTimestamp() const { return m_segmentToEditTimestamp; }
    void setSegmentToEditTimestamp(TranscribeSegment* value) { setSegment(m_segmentToEditTimestamp, value); }
    bool showWaveView() const { return m_showWaveView; }
    void setShowWaveView(bool value) { set(m_showWaveView, value); }
    float editingStart() const { return m_editingStart; }
    void setEditingStart(float value) { set(m_editingStart, value); }
    float editingEnd() const { return m_editingEnd; }
    void setEditingEnd(float value) { set(m_editingEnd, value); }
    QString editingText() const { return m_editingText; }
    void setEditingText(const QString& value) { set(m_editingText, value); }
    QString editingTranslateText() const { return m_editingTranslateText; }
    void setEditingTranslateText(const QString& value) { set(m_editingTranslateText, value); }
    float conversionProgress() const { return m_conversionProgress; }
    bool isConverting() const { return m_isConverting; }
    std::optional<QString> errorMessage() const { return m_errorMessage; }
    bool isCompleted() const { return m_isCompleted; }
    bool hasError() const { return m_hasError; }

signals:
    void changed();

private:
    static float roomUntil(const TranscribeJob& job, const QList<TranscribeSegment*>& ordered, qsizetype index);
    template <typename T>
    void set(T& field, const T& value)
    {
        if (field == value)
            return;
        field = value;
        emit changed();
    }
    void setSegment(QPointer<TranscribeSegment>& field, TranscribeSegment* value);

    // The run, step by step.
    bool anyJobRunning() const;
    void beginRun(const QUrl& media, const QString& wavPath, Done done);
    void runEngine(const QString& wavPath, Done done);
    void failRun(const QString& description, Done done);
    void failWithoutEngine(SottovoxModel& model);
    // The previous transcript stays until the run writes its first segment or completes; a run that ends
    // otherwise without a segment of its own leaves it in place.
    void holdPreviousSegments();
    void dropPreviousOnceReplaced();
    void settlePreviousSegments(bool completed);
    void dropPreviousSegments();
    void finishEngineRun(const std::optional<QString>& engineError, const std::optional<QString>& device, Done done);
    void notifyOutcome(Done done);
    void handOverToExport();
    void copyWavFile(const QString& input, const QString& output, PrepareCompletion completion);
    void finishCopy(const Status& failed, const PrepareCompletion& completion);
    void failPreparation(const AppError& error, const QString& message, PrepareCompletion completion);
    void convertWavFile(const QString& input, const QString& output, PrepareCompletion completion);
    QList<SottovoxModel*> modelsInSearchOrder() const;

    ModelContext& m_modelContext;
    QPointer<TranscribeJob> m_job;
    TranscribeJobListVM& m_transcribeJobListVM;
    Engines m_engines;
    SystemSettingVM& m_systemSettingVM;
    QDBusConnection m_notificationBus;
    QPointer<AudioConversion> m_conversion;
    QList<QPointer<TranscribeSegment>> m_previousSegments;
    QMetaObject::Connection m_replacementWatch;

    bool m_isPlaying = false;
    float m_sliderCurrentTime = 0;
    QPointer<TranscribeSegment> m_currentSegment;
    QPointer<TranscribeSegment> m_jumpSegment;
    QPointer<TranscribeSegment> m_editingSegment;
    QPointer<TranscribeSegment> m_searchCurrentSegment;
    bool m_backToCurrentSegment = false;
    SearchRule m_searchRule;
    QString m_replaceText;
    qint64 m_currentMatchIndex = 0;
    qint64 m_totalMatches = 0;
    QList<SegmentMatch> m_matches;
    bool m_showAIChatView = false;
    bool m_isRightPanelVisible = true;
    QPointer<SottovoxModel> m_selectedModel;
    std::optional<LanguageOption> m_selectedLanguage;
    ViewMode m_selectedMode = ViewMode::source;
    QPointer<TranscribeSegment> m_segmentToEditTimestamp;
    bool m_showWaveView = false;
    float m_editingStart = 0;
    float m_editingEnd = 0;
    QString m_editingText;
    QString m_editingTranslateText;
    float m_conversionProgress = 0;
    bool m_isConverting = false;
    std::optional<QString> m_errorMessage;
    bool m_isCompleted = false;
    bool m_hasError = false;
};
