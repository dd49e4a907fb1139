/*
 * Holds the program's settings in memory for other code to read, change and bind to. A setting is
 * made of parts that have to match: a Q_PROPERTY, a getter, a setter, a change signal and a
 * member. The setters go through update(), which takes over a changed value and emits the signal
 * but does not touch the record. Copying between members and record is the work of publish() and
 * writeTo(), so a new stored setting has to be added there as well.
 */
#pragma once

#include "model/AIServiceInstance.h"
#include "model/AudioDevice.h"
#include "model/AudioInputProvider.h"
#include "model/ComputeUnits.h"
#include "model/DeepLPlan.h"
#include "model/Result.h"
#include "model/Scheduler.h"
#include "model/SystemSetting.h"
#include "model/TranslateEngine.h"
#include "model/WhisperCppDecodingStrategy.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <optional>

// A forward declaration is enough, as the context is only held by reference here. Scheduler and
// AudioInputProvider need their full headers, because the constructor's default arguments call
// their system() functions.
class ModelContext;

// The one observable view of the settings record that the whole program reads and edits.
// Creating it loads the record (making one on first start) and the AI endpoints; edits reach
// the store through save(), or through scheduleSave(), which waits for 0.4 s of quiet.
class SystemSettingVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool useGPU READ useGPU WRITE setUseGPU NOTIFY useGPUChanged)
    Q_PROPERTY(QString defaultModelID READ defaultModelID WRITE setDefaultModelID NOTIFY defaultModelIDChanged)
    Q_PROPERTY(std::optional<QString> defaultLangugageId READ defaultLangugageId WRITE setDefaultLangugageId NOTIFY defaultLangugageIdChanged)
    Q_PROPERTY(std::optional<QString> defaultMicID READ defaultMicID WRITE setDefaultMicID NOTIFY defaultMicIDChanged)
    Q_PROPERTY(TranslateEngine translateEngine READ translateEngine WRITE setTranslateEngine NOTIFY translateEngineChanged)
    Q_PROPERTY(QString deepLAPIKey READ deepLAPIKey WRITE setDeepLAPIKey NOTIFY deepLAPIKeyChanged)
    Q_PROPERTY(DeepLPlan deepLPlan READ deepLPlan WRITE setDeepLPlan NOTIFY deepLPlanChanged)
    Q_PROPERTY(QList<AIServiceInstance*> aiInstances READ aiInstances WRITE setAiInstances NOTIFY aiInstancesChanged)
    Q_PROPERTY(QString theme READ theme WRITE setTheme NOTIFY themeChanged)
    Q_PROPERTY(std::optional<QUrl> audioSavePath READ audioSavePath NOTIFY audioSavePathChanged)
    Q_PROPERTY(ComputeUnits audioEncoder READ audioEncoder WRITE setAudioEncoder NOTIFY audioEncoderChanged)
    Q_PROPERTY(ComputeUnits textDecoder READ textDecoder WRITE setTextDecoder NOTIFY textDecoderChanged)
    Q_PROPERTY(ComputeUnits parakeetComputeUnits READ parakeetComputeUnits WRITE setParakeetComputeUnits NOTIFY parakeetComputeUnitsChanged)
    Q_PROPERTY(bool promptPrefill READ promptPrefill WRITE setPromptPrefill NOTIFY promptPrefillChanged)
    Q_PROPERTY(bool cachePrefill READ cachePrefill WRITE setCachePrefill NOTIFY cachePrefillChanged)
    Q_PROPERTY(float temperature READ temperature WRITE setTemperature NOTIFY temperatureChanged)
    Q_PROPERTY(std::optional<bool> detectMeetings READ detectMeetings WRITE setDetectMeetings NOTIFY detectMeetingsChanged)
    Q_PROPERTY(std::optional<bool> autoStartRecordingForMeetings READ autoStartRecordingForMeetings WRITE setAutoStartRecordingForMeetings NOTIFY autoStartRecordingForMeetingsChanged)
    Q_PROPERTY(std::optional<bool> useMicForMeetingRecording READ useMicForMeetingRecording WRITE setUseMicForMeetingRecording NOTIFY useMicForMeetingRecordingChanged)
    Q_PROPERTY(std::optional<bool> autoTranscribeAfterRecording READ autoTranscribeAfterRecording WRITE setAutoTranscribeAfterRecording NOTIFY autoTranscribeAfterRecordingChanged)
    Q_PROPERTY(std::optional<bool> useSystemInstalledTools READ useSystemInstalledTools WRITE setUseSystemInstalledTools NOTIFY useSystemInstalledToolsChanged)
    Q_PROPERTY(std::optional<bool> downloadHighestResolution READ downloadHighestResolution WRITE setDownloadHighestResolution NOTIFY downloadHighestResolutionChanged)
    Q_PROPERTY(std::optional<bool> useGPUWhisperCpp READ useGPUWhisperCpp WRITE setUseGPUWhisperCpp NOTIFY useGPUWhisperCppChanged)
    Q_PROPERTY(std::optional<float> temperatureWhisperCpp READ temperatureWhisperCpp WRITE setTemperatureWhisperCpp NOTIFY temperatureWhisperCppChanged)
    Q_PROPERTY(std::optional<bool> autoStartTranscribeOnImport READ autoStartTranscribeOnImport WRITE setAutoStartTranscribeOnImport NOTIFY autoStartTranscribeOnImportChanged)
    Q_PROPERTY(std::optional<bool> useLLMSummarization READ useLLMSummarization WRITE setUseLLMSummarization NOTIFY useLLMSummarizationChanged)
    Q_PROPERTY(WhisperCppDecodingStrategy whisperCppDecodingStrategy READ whisperCppDecodingStrategy WRITE setWhisperCppDecodingStrategy NOTIFY whisperCppDecodingStrategyChanged)
    Q_PROPERTY(qint64 whisperCppBeamSize READ whisperCppBeamSize WRITE setWhisperCppBeamSize NOTIFY whisperCppBeamSizeChanged)
    Q_PROPERTY(std::optional<bool> autoExportAfterMeetingTranscribe READ autoExportAfterMeetingTranscribe WRITE setAutoExportAfterMeetingTranscribe NOTIFY autoExportAfterMeetingTranscribeChanged)
    Q_PROPERTY(std::optional<QString> meetingAutoExportFormats READ meetingAutoExportFormats WRITE setMeetingAutoExportFormats NOTIFY meetingAutoExportFormatsChanged)
    Q_PROPERTY(std::optional<bool> enableNotifications READ enableNotifications WRITE setEnableNotifications NOTIFY enableNotificationsChanged)

public:
    // Loads the settings record and the AI endpoints before it returns. Debounced saves go
    // through scheduler; the default microphone is looked up among microphones.
    explicit SystemSettingVM(ModelContext& context, Scheduler& scheduler = Scheduler::system(),
                             const AudioInputProvider& microphones = AudioInputProvider::system(),
                             QObject* parent = nullptr);

    // Fetches or creates the settings record and publishes its values.
    void load();
    // Saves 0.4 s after the last of a burst of calls; each call replaces the pending save.
    Q_INVOKABLE void scheduleSave();
    // Copies the published settings into the record and saves the store now.
    Q_INVOKABLE void save();
    // Publishes the folder the user chose and stores its bookmark.
    Q_INVOKABLE void setAudioSavePath(const QUrl& folder);
    // The folder a stored bookmark names, or nothing when it is gone or cannot be read.
    static std::optional<QUrl> resolveBookmark(const QByteArray& bookmark);
    // "media" inside "scrivora" inside the user's Documents folder, created when missing.
    static QUrl defaultAudioSaveFolder();
    // Publishes the stored AI endpoints, creating the on-device one when none exists.
    void loadAIInstances();
    // Puts the five Sottovox settings back to their initial values and saves them.
    Q_INVOKABLE void resetToDefaults();

    // The settings record in use; none when the store could not be read.
    SystemSetting* setting() const { return m_setting; }
    // The scheduler the settings' delays run on, for the pages that show them.
    Scheduler& scheduler() const { return m_scheduler; }
    // Reads the stored keys (DeepL's, the AI services') off the main thread when first needed; ready runs
    // once they are in.
    void loadSecrets(std::function<void()> ready = {});
    // The DeepL key for a request once loadSecrets() is done: an error says why the stored key could not
    // be read while none was typed since, as a request without it fails for no reason shown.
    Result<QString> deepLAPIKeyForRequest() const;

    // The getters return the values in memory, not those of the record. After a setter the two can
    // differ until save() runs, and when no record could be loaded at start the initial values
    // below are what callers get.
    bool useGPU() const { return m_useGPU; }
    QString defaultModelID() const { return m_defaultModelID; }
    // publish() and writeTo() pair this with the record's defaultLanguageID(), whose name is
    // spelled differently, so a search for one name misses the other.
    std::optional<QString> defaultLangugageId() const { return m_defaultLangugageId; }
    std::optional<QString> defaultMicID() const { return m_defaultMicID; }
    TranslateEngine translateEngine() const { return m_translateEngine; }
    // Empty when no key is stored, but also when the stored one has not arrived or could not be
    // read. A failed read is told apart only by deepLAPIKeyForRequest().
    QString deepLAPIKey() const { return m_deepLAPIKey; }
    DeepLPlan deepLPlan() const { return m_deepLPlan; }
    // The list is copied but its elements are plain pointers, so callers share the same endpoint
    // objects. loadAIInstances() puts a newly made on-device endpoint first and otherwise keeps
    // the order of the fetch.
    QList<AIServiceInstance*> aiInstances() const { return m_aiInstances; }
    QString theme() const { return m_theme; }
    // Has no value when the stored bookmark does not resolve or the settings could not be fetched
    // at start, so check before use. The property has no WRITE part: a change goes through
    // setAudioSavePath(), which also stores the bookmark.
    std::optional<QUrl> audioSavePath() const { return m_audioSavePath; }
    ComputeUnits audioEncoder() const { return m_audioEncoder; }
    ComputeUnits textDecoder() const { return m_textDecoder; }
    ComputeUnits parakeetComputeUnits() const { return m_parakeetComputeUnits; }
    bool promptPrefill() const { return m_promptPrefill; }
    bool cachePrefill() const { return m_cachePrefill; }
    float temperature() const { return m_temperature; }
    // The optional flags have three states: true, false and not set. publish() passes a missing
    // value on unchanged, so callers pick their own fallback, for example with value_or(), and
    // must not dereference without a check.
    std::optional<bool> detectMeetings() const { return m_detectMeetings; }
    std::optional<bool> autoStartRecordingForMeetings() const { return m_autoStartRecordingForMeetings; }
    std::optional<bool> useMicForMeetingRecording() const { return m_useMicForMeetingRecording; }
    std::optional<bool> autoTranscribeAfterRecording() const { return m_autoTranscribeAfterRecording; }
    std::optional<bool> useSystemInstalledTools() const { return m_useSystemInstalledTools; }
    std::optional<bool> downloadHighestResolution() const { return m_downloadHighestResolution; }
    std::optional<bool> useGPUWhisperCpp() const { return m_useGPUWhisperCpp; }
    std::optional<float> temperatureWhisperCpp() const { return m_temperatureWhisperCpp; }
    std::optional<bool> autoStartTranscribeOnImport() const { return m_autoStartTranscribeOnImport; }
    std::optional<bool> useLLMSummarization() const { return m_useLLMSummarization; }
    WhisperCppDecodingStrategy whisperCppDecodingStrategy() const { return m_whisperCppDecodingStrategy; }
    // The setter takes any qint64, so keeping to a sensible range is up to whoever sets or uses
    // it.
    qint64 whisperCppBeamSize() const { return m_whisperCppBeamSize; }
    std::optional<bool> autoExportAfterMeetingTranscribe() const { return m_autoExportAfterMeetingTranscribe; }
    std::optional<QString> meetingAutoExportFormats() const { return m_meetingAutoExportFormats; }
    std::optional<bool> enableNotifications() const { return m_enableNotifications; }

    // A setter changes memory and emits; it does not save, so an edit has to be followed by
    // scheduleSave() or save(). publish() depends on this: it calls the same setters while reading
    // the record, and a save from within them would write old values over settings not yet read.
    void setUseGPU(bool value) { update(m_useGPU, value, &SystemSettingVM::useGPUChanged); }
    void setDefaultModelID(const QString& value) { update(m_defaultModelID, value, &SystemSettingVM::defaultModelIDChanged); }
    void setDefaultLangugageId(const std::optional<QString>& value) { update(m_defaultLangugageId, value, &SystemSettingVM::defaultLangugageIdChanged); }
    void setDefaultMicID(const std::optional<QString>& value) { update(m_defaultMicID, value, &SystemSettingVM::defaultMicIDChanged); }
    void setTranslateEngine(TranslateEngine value) { update(m_translateEngine, value, &SystemSettingVM::translateEngineChanged); }
    // An empty string counts as no typed key: if the stored key arrives afterwards,
    // publishRestoredKey() puts that one in its place.
    void setDeepLAPIKey(const QString& value) { update(m_deepLAPIKey, value, &SystemSettingVM::deepLAPIKeyChanged); }
    void setDeepLPlan(DeepLPlan value) { update(m_deepLPlan, value, &SystemSettingVM::deepLPlanChanged); }
    // Lists are compared by their pointers. Editing a property of an endpoint that is already in
    // the list therefore emits nothing here; a different length, order or object does.
    void setAiInstances(const QList<AIServiceInstance*>& value) { update(m_aiInstances, value, &SystemSettingVM::aiInstancesChanged); }
    void setTheme(const QString& value) { update(m_theme, value, &SystemSettingVM::themeChanged); }
    void setAudioEncoder(ComputeUnits value) { update(m_audioEncoder, value, &SystemSettingVM::audioEncoderChanged); }
    void setTextDecoder(ComputeUnits value) { update(m_textDecoder, value, &SystemSettingVM::textDecoderChanged); }
    void setParakeetComputeUnits(ComputeUnits value) { update(m_parakeetComputeUnits, value, &SystemSettingVM::parakeetComputeUnitsChanged); }
    void setPromptPrefill(bool value) { update(m_promptPrefill, value, &SystemSettingVM::promptPrefillChanged); }
    void setCachePrefill(bool value) { update(m_cachePrefill, value, &SystemSettingVM::cachePrefillChanged); }
    void setTemperature(float value) { update(m_temperature, value, &SystemSettingVM::temperatureChanged); }
    void setDetectMeetings(const std::optional<bool>& value) { update(m_detectMeetings, value, &SystemSettingVM::detectMeetingsChanged); }
    void setAutoStartRecordingForMeetings(const std::optional<bool>& value) { update(m_autoStartRecordingForMeetings, value, &SystemSettingVM::autoStartRecordingForMeetingsChanged); }
    void setUseMicForMeetingRecording(const std::optional<bool>& value) { update(m_useMicForMeetingRecording, value, &SystemSettingVM::useMicForMeetingRecordingChanged); }
    void setAutoTranscribeAfterRecording(const std::optional<bool>& value) { update(m_autoTranscribeAfterRecording, value, &SystemSettingVM::autoTranscribeAfterRecordingChanged); }
    void setUseSystemInstalledTools(const std::optional<bool>& value) { update(m_useSystemInstalledTools, value, &SystemSettingVM::useSystemInstalledToolsChanged); }
    void setDownloadHighestResolution(const std::optional<bool>& value) { update(m_downloadHighestResolution, value, &SystemSettingVM::downloadHighestResolutionChanged); }
    void setUseGPUWhisperCpp(const std::optional<bool>& value) { update(m_useGPUWhisperCpp, value, &SystemSettingVM::useGPUWhisperCppChanged); }
    void setTemperatureWhisperCpp(const std::optional<float>& value) { update(m_temperatureWhisperCpp, value, &SystemSettingVM::temperatureWhisperCppChanged); }
    void setAutoStartTranscribeOnImport(const std::optional<bool>& value) { update(m_autoStartTranscribeOnImport, value, &SystemSettingVM::autoStartTranscribeOnImportChanged); }
    void setUseLLMSummarization(const std::optional<bool>& value) { update(m_useLLMSummarization, value, &SystemSettingVM::useLLMSummarizationChanged); }
    void setWhisperCppDecodingStrategy(WhisperCppDecodingStrategy value) { update(m_whisperCppDecodingStrategy, value, &SystemSettingVM::whisperCppDecodingStrategyChanged); }
    void setWhisperCppBeamSize(qint64 value) { update(m_whisperCppBeamSize, value, &SystemSettingVM::whisperCppBeamSizeChanged); }
    void setAutoExportAfterMeetingTranscribe(const std::optional<bool>& value) { update(m_autoExportAfterMeetingTranscribe, value, &SystemSettingVM::autoExportAfterMeetingTranscribeChanged); }
    // No value and an empty string are different here: going from one to the other emits the
    // signal.
    void setMeetingAutoExportFormats(const std::optional<QString>& value) { update(m_meetingAutoExportFormats, value, &SystemSettingVM::meetingAutoExportFormatsChanged); }
    void setEnableNotifications(const std::optional<bool>& value) { update(m_enableNotifications, value, &SystemSettingVM::enableNotificationsChanged); }

signals:
    // The signals carry no value; a slot calls the getter. Those emitted while the constructor
    // loads come before anyone could connect, so read the getters once after connecting. During a
    // later load() they come one setting at a time, when other settings may still have their old
    // values, so a slot must not call save() then.
    void useGPUChanged();
    void defaultModelIDChanged();
    void defaultLangugageIdChanged();
    void defaultMicIDChanged();
    void translateEngineChanged();
    void deepLAPIKeyChanged();
    void deepLPlanChanged();
    // One loadAIInstances() can emit this twice, first for the stored endpoints and then with the
    // new on-device one added in front.
    void aiInstancesChanged();
    void themeChanged();
    // setAudioSavePath() emits this before the bookmark is made and stored, so a slot cannot take
    // it as a sign that the folder was saved.
    void audioSavePathChanged();
    void audioEncoderChanged();
    void textDecoderChanged();
    void parakeetComputeUnitsChanged();
    void promptPrefillChanged();
    void cachePrefillChanged();
    void temperatureChanged();
    void detectMeetingsChanged();
    void autoStartRecordingForMeetingsChanged();
    void useMicForMeetingRecordingChanged();
    void autoTranscribeAfterRecordingChanged();
    void useSystemInstalledToolsChanged();
    void downloadHighestResolutionChanged();
    void useGPUWhisperCppChanged();
    void temperatureWhisperCppChanged();
    void autoStartTranscribeOnImportChanged();
    void useLLMSummarizationChanged();
    void whisperCppDecodingStrategyChanged();
    void whisperCppBeamSizeChanged();
    void autoExportAfterMeetingTranscribeChanged();
    void meetingAutoExportFormatsChanged();
    void enableNotificationsChanged();

private:
    // T is deduced from both the field and the value, so their types have to be the same:
    // update(m_theme, "dark", ...) would not compile, which is why the setters take the member's
    // own type. The signal comes in as a member pointer, so this one function serves all the
    // setters.
    template <typename T>
    void update(T& field, const T& value, void (SystemSettingVM::*notify)())
    {
        // Ends the loop when a slot or a bound control sets the same value back, and spares
        // listeners a signal without a change.
        if (field == value)
            return;
        // Assigned before the signal, so that slots reading the getter see the new value.
        field = value;
        emit (this->*notify)();
    }

    // Publishes a path without touching the bookmark, for load() and createSetting(), where the
    // folder comes from the record or is the default. A folder chosen by the user belongs in
    // setAudioSavePath().
    void setAudioSavePathValue(const std::optional<QUrl>& value);
    void publish(const SystemSetting& record);
    void publishRestoredKey();
    void writeTo(SystemSetting& record) const;
    void createSetting();
    // The record has to be inserted and saved first. It may have been removed from the context
    // when this returns, so callers go on with m_setting.
    void yieldToEarlierSetting(SystemSetting* record);
    void adoptDefaultMicrophone(SystemSetting& record);
    std::optional<AudioDevice> findDefaultMicrophone() const;

    // These three are references to objects the view model does not own, and they must outlive it.
    // A temporary passed for microphones would bind to the const reference and be gone once the
    // constructor call ends.
    ModelContext& m_context;
    Scheduler& m_scheduler;
    const AudioInputProvider& m_microphones;
    // Becomes null by itself when the record object is destroyed, so the null checks in save() and
    // setAudioSavePath() cover that case as well as a failed load.
    QPointer<SystemSetting> m_setting;
    // The id of the last save asked for. It is not cleared when that save has run, so cancel() may
    // be given the id of a finished task.
    std::optional<Scheduler::TaskId> m_saveWorkItem;

    // These initial values hold until publish() replaces them. On first start publish() is not
    // called for the new record, so they stay and the first save() writes them into it.
    bool m_useGPU = true;
    QString m_defaultModelID = "tiny";
    std::optional<QString> m_defaultLangugageId = QString("auto");
    std::optional<QString> m_defaultMicID;
    TranslateEngine m_translateEngine = TranslateEngine::apple;
    QString m_deepLAPIKey;
    DeepLPlan m_deepLPlan = DeepLPlan::free;
    QList<AIServiceInstance*> m_aiInstances;
    QString m_theme = "auto";
    std::optional<QUrl> m_audioSavePath;
    // resetToDefaults() repeats the initial values of the encoder, the decoder, the two prefill
    // flags and the temperature, so a new value here has to be set there too.
    // m_parakeetComputeUnits is not part of that reset.
    ComputeUnits m_audioEncoder = ComputeUnits::neural;
    ComputeUnits m_textDecoder = ComputeUnits::neural;
    ComputeUnits m_parakeetComputeUnits = ComputeUnits::neural;
    bool m_promptPrefill = true;
    bool m_cachePrefill = true;
    float m_temperature = 0;
    // The optional members from here on start with a value; they lose it only when publish()
    // copies a record without one or a setter is given nothing.
    std::optional<bool> m_detectMeetings = true;
    std::optional<bool> m_autoStartRecordingForMeetings = false;
    std::optional<bool> m_useMicForMeetingRecording = false;
    std::optional<bool> m_autoTranscribeAfterRecording = false;
    std::optional<bool> m_useSystemInstalledTools = false;
    std::optional<bool> m_downloadHighestResolution = false;
    std::optional<bool> m_useGPUWhisperCpp = true;
    std::optional<float> m_temperatureWhisperCpp = 0.0f;
    std::optional<bool> m_autoStartTranscribeOnImport = true;
    std::optional<bool> m_useLLMSummarization = false;
    WhisperCppDecodingStrategy m_whisperCppDecodingStrategy = WhisperCppDecodingStrategy::greedy;
    // The same 5 stands in publish() as the fallback for a record without a beam size, so change
    // both together. The greedy strategy is repeated there in the same way.
    qint64 m_whisperCppBeamSize = 5;
    std::optional<bool> m_autoExportAfterMeetingTranscribe = false;
    std::optional<QString> m_meetingAutoExportFormats = QString("Text");
    std::optional<bool> m_enableNotifications = false;
};
