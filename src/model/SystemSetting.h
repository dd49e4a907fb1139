/*
 * Holds the app's settings in memory as one persistent record with initial values, and offers each
 * as a Qt property. The properties share the one changed signal, so a listener learns that
 * something changed but not which setting. Settings whose column is NOT NULL are plain values;
 * those whose column may be NULL are std::optional, and nullopt stands for that NULL. Loading and
 * saving go through private overrides of the base class, and the DeepL key has three of its own,
 * so that it can be kept apart from the row.
 */
#pragma once

#include "model/ComputeUnits.h"
#include "model/DeepLPlan.h"
#include "model/PersistentRecord.h"
#include "model/TranslateEngine.h"
#include "model/WhisperCppDecodingStrategy.h"

#include <QByteArray>

#include <optional>

// The single settings record. The settings view model is its only reader and writer. The DeepL key
// never reaches the store file: the context keeps it in the secret store under the record's id.
class SystemSetting : public PersistentRecord {
    Q_OBJECT
    Q_PROPERTY(bool useGPU READ useGPU WRITE setUseGPU NOTIFY changed)
    Q_PROPERTY(QString defaultModelID READ defaultModelID WRITE setDefaultModelID NOTIFY changed)
    Q_PROPERTY(std::optional<QString> defaultLanguageID READ defaultLanguageID WRITE setDefaultLanguageID NOTIFY changed)
    Q_PROPERTY(std::optional<QString> defaultMicID READ defaultMicID WRITE setDefaultMicID NOTIFY changed)
    Q_PROPERTY(TranslateEngine translateEngine READ translateEngine WRITE setTranslateEngine NOTIFY changed)
    Q_PROPERTY(std::optional<QString> deepLAPIKey READ deepLAPIKey WRITE setDeepLAPIKey NOTIFY changed)
    Q_PROPERTY(DeepLPlan deepLPlan READ deepLPlan WRITE setDeepLPlan NOTIFY changed)
    Q_PROPERTY(QString theme READ theme WRITE setTheme NOTIFY changed)
    Q_PROPERTY(std::optional<QByteArray> audioSaveBookmark READ audioSaveBookmark WRITE setAudioSaveBookmark NOTIFY changed)
    Q_PROPERTY(ComputeUnits audioEncoder READ audioEncoder WRITE setAudioEncoder NOTIFY changed)
    Q_PROPERTY(ComputeUnits textDecoder READ textDecoder WRITE setTextDecoder NOTIFY changed)
    Q_PROPERTY(bool promptPrefill READ promptPrefill WRITE setPromptPrefill NOTIFY changed)
    Q_PROPERTY(bool cachePrefill READ cachePrefill WRITE setCachePrefill NOTIFY changed)
    Q_PROPERTY(float temperature READ temperature WRITE setTemperature NOTIFY changed)
    Q_PROPERTY(std::optional<ComputeUnits> parakeetComputeUnits READ parakeetComputeUnits WRITE setParakeetComputeUnits NOTIFY changed)
    Q_PROPERTY(std::optional<bool> detectMeetings READ detectMeetings WRITE setDetectMeetings NOTIFY changed)
    Q_PROPERTY(std::optional<bool> autoStartRecordingForMeetings READ autoStartRecordingForMeetings WRITE setAutoStartRecordingForMeetings NOTIFY changed)
    Q_PROPERTY(std::optional<bool> useMicForMeetingRecording READ useMicForMeetingRecording WRITE setUseMicForMeetingRecording NOTIFY changed)
    Q_PROPERTY(std::optional<bool> autoTranscribeAfterRecording READ autoTranscribeAfterRecording WRITE setAutoTranscribeAfterRecording NOTIFY changed)
    Q_PROPERTY(std::optional<bool> useSystemInstalledTools READ useSystemInstalledTools WRITE setUseSystemInstalledTools NOTIFY changed)
    Q_PROPERTY(std::optional<bool> downloadHighestResolution READ downloadHighestResolution WRITE setDownloadHighestResolution NOTIFY changed)
    Q_PROPERTY(std::optional<bool> useGPUWhisperCpp READ useGPUWhisperCpp WRITE setUseGPUWhisperCpp NOTIFY changed)
    Q_PROPERTY(std::optional<float> temperatureWhisperCpp READ temperatureWhisperCpp WRITE setTemperatureWhisperCpp NOTIFY changed)
    Q_PROPERTY(std::optional<bool> autoStartTranscribeOnImport READ autoStartTranscribeOnImport WRITE setAutoStartTranscribeOnImport NOTIFY changed)
    Q_PROPERTY(std::optional<bool> useLLMSummarization READ useLLMSummarization WRITE setUseLLMSummarization NOTIFY changed)
    Q_PROPERTY(std::optional<WhisperCppDecodingStrategy> whisperCppDecodingStrategy READ whisperCppDecodingStrategy WRITE setWhisperCppDecodingStrategy NOTIFY changed)
    Q_PROPERTY(std::optional<qint64> whisperCppBeamSize READ whisperCppBeamSize WRITE setWhisperCppBeamSize NOTIFY changed)
    Q_PROPERTY(std::optional<bool> autoExportAfterMeetingTranscribe READ autoExportAfterMeetingTranscribe WRITE setAutoExportAfterMeetingTranscribe NOTIFY changed)
    Q_PROPERTY(std::optional<QString> meetingAutoExportFormats READ meetingAutoExportFormats WRITE setMeetingAutoExportFormats NOTIFY changed)
    Q_PROPERTY(std::optional<bool> enableNotifications READ enableNotifications WRITE setEnableNotifications NOTIFY changed)

public:
    // The kind is also available without an instance, for code that works on the type. As an int
    // it picks the SystemSetting entry in StoreSchema::table().
    static constexpr RecordKind recordKind = RecordKind::systemSetting;

    // Every setting at its initial value: no DeepL key, no save folder, an empty (not absent) microphone id.
    SystemSetting();

    // Gives the same constant through the base class, so the type and its instances cannot
    // disagree about the table.
    RecordKind kind() const override { return recordKind; }

    // Getters return copies of the fields. A QString or QByteArray copy is cheap, because Qt
    // shares the data until one side changes it.
    bool useGPU() const { return m_useGPU; }
    void setUseGPU(bool value);
    QString defaultModelID() const { return m_defaultModelID; }
    void setDefaultModelID(const QString& value);
    // An optional setting can be cleared with nullopt, which a plain one such as the model id
    // above cannot; the reader has to decide what absent means.
    std::optional<QString> defaultLanguageID() const { return m_defaultLanguageID; }
    void setDefaultLanguageID(const std::optional<QString>& value);
    std::optional<QString> defaultMicID() const { return m_defaultMicID; }
    void setDefaultMicID(const std::optional<QString>& value);
    // An enumeration in memory but text in the row, where the default is 'apple'. Changing such a
    // raw text would leave rows already written with the old one.
    TranslateEngine translateEngine() const { return m_translateEngine; }
    void setTranslateEngine(TranslateEngine value);
    // The key in use. It is the secret store's once restoreSecret() has run with a non-empty
    // secret on a record whose column was set; until then a loaded record gives the column's own
    // text.
    std::optional<QString> deepLAPIKey() const { return m_deepLAPIKey; }
    void setDeepLAPIKey(const std::optional<QString>& value);
    DeepLPlan deepLPlan() const { return m_deepLPlan; }
    void setDeepLPlan(DeepLPlan value);
    // A plain text, not an enumeration, so the type does not limit it to known themes.
    QString theme() const { return m_theme; }
    void setTheme(const QString& value);
    // Raw bytes for a BLOB column, not interpreted by this class. nullopt means that there is no
    // save folder.
    std::optional<QByteArray> audioSaveBookmark() const { return m_audioSaveBookmark; }
    void setAudioSaveBookmark(const std::optional<QByteArray>& value);
    ComputeUnits audioEncoder() const { return m_audioEncoder; }
    void setAudioEncoder(ComputeUnits value);
    ComputeUnits textDecoder() const { return m_textDecoder; }
    void setTextDecoder(ComputeUnits value);
    bool promptPrefill() const { return m_promptPrefill; }
    void setPromptPrefill(bool value);
    bool cachePrefill() const { return m_cachePrefill; }
    void setCachePrefill(bool value);
    // Widening a float such as 0.2 to the 8-byte REAL of the column and narrowing it back gives
    // the same float, so saving does not make it drift.
    float temperature() const { return m_temperature; }
    void setTemperature(float value);
    std::optional<ComputeUnits> parakeetComputeUnits() const { return m_parakeetComputeUnits; }
    void setParakeetComputeUnits(const std::optional<ComputeUnits>& value);
    // Three states: true, false and absent. Testing the optional itself asks only whether a value
    // is there, so "if (detectMeetings())" is entered for a stored false as well; use value_or or
    // a dereference to get the value.
    std::optional<bool> detectMeetings() const { return m_detectMeetings; }
    void setDetectMeetings(const std::optional<bool>& value);
    std::optional<bool> autoStartRecordingForMeetings() const { return m_autoStartRecordingForMeetings; }
    void setAutoStartRecordingForMeetings(const std::optional<bool>& value);
    std::optional<bool> useMicForMeetingRecording() const { return m_useMicForMeetingRecording; }
    void setUseMicForMeetingRecording(const std::optional<bool>& value);
    std::optional<bool> autoTranscribeAfterRecording() const { return m_autoTranscribeAfterRecording; }
    void setAutoTranscribeAfterRecording(const std::optional<bool>& value);
    std::optional<bool> useSystemInstalledTools() const { return m_useSystemInstalledTools; }
    void setUseSystemInstalledTools(const std::optional<bool>& value);
    std::optional<bool> downloadHighestResolution() const { return m_downloadHighestResolution; }
    void setDownloadHighestResolution(const std::optional<bool>& value);
    // Separate from useGPU(), as the temperature below is from temperature(): setting one leaves
    // the other as it is.
    std::optional<bool> useGPUWhisperCpp() const { return m_useGPUWhisperCpp; }
    void setUseGPUWhisperCpp(const std::optional<bool>& value);
    std::optional<float> temperatureWhisperCpp() const { return m_temperatureWhisperCpp; }
    void setTemperatureWhisperCpp(const std::optional<float>& value);
    std::optional<bool> autoStartTranscribeOnImport() const { return m_autoStartTranscribeOnImport; }
    void setAutoStartTranscribeOnImport(const std::optional<bool>& value);
    std::optional<bool> useLLMSummarization() const { return m_useLLMSummarization; }
    void setUseLLMSummarization(const std::optional<bool>& value);
    std::optional<WhisperCppDecodingStrategy> whisperCppDecodingStrategy() const { return m_whisperCppDecodingStrategy; }
    void setWhisperCppDecodingStrategy(const std::optional<WhisperCppDecodingStrategy>& value);
    // Signed 64-bit, as SQLite integers are. The setter adds no range check of its own.
    std::optional<qint64> whisperCppBeamSize() const { return m_whisperCppBeamSize; }
    void setWhisperCppBeamSize(const std::optional<qint64>& value);
    std::optional<bool> autoExportAfterMeetingTranscribe() const { return m_autoExportAfterMeetingTranscribe; }
    void setAutoExportAfterMeetingTranscribe(const std::optional<bool>& value);
    // One text for the whole choice of formats; the class keeps it as given and does not split it.
    std::optional<QString> meetingAutoExportFormats() const { return m_meetingAutoExportFormats; }
    void setMeetingAutoExportFormats(const std::optional<QString>& value);
    std::optional<bool> enableNotifications() const { return m_enableNotifications; }
    void setEnableNotifications(const std::optional<bool>& value);

private:
    // Gives the context the StoreTag constructor and the secret methods, which are private in this
    // class.
    friend class ModelContext;

    // An empty type whose only use is to pick the loading constructor; being private, it cannot be
    // named outside the class and its friend.
    struct StoreTag {};
    explicit SystemSetting(StoreTag);

    // Has to list the fields in the same order as readFields() and the columns in StoreSchema.
    // upsertSql() places them after pk and id, so the first field has bind index 3.
    void writeFields(RowWriter& writer) const override;
    void readFields(RowReader& reader) override;
    // True even while no key is set. secret() then gives an empty text, which the caller cannot
    // tell from a key that is itself empty.
    bool hasSecret() const override { return true; }
    QString secret() const override { return m_deepLAPIKey.value_or(QString()); }
    // Call it after readFields(): it takes the secret only when the row said that a key was set,
    // and ignores an empty one.
    void restoreSecret(const QString& secret) override;

    // These initial values are repeated as SQL defaults in StoreSchema, and both have to change
    // together. A new record takes the value here, while a row that exists when its column is
    // added takes the SQL default: m_whisperCppBeamSize is 5 here and DEFAULT 5 there. On loading,
    // readFields() reads over all of them.
    bool m_useGPU = false;
    QString m_defaultModelID = "tiny";
    std::optional<QString> m_defaultLanguageID = "auto";
    std::optional<QString> m_defaultMicID = "";
    TranslateEngine m_translateEngine = TranslateEngine::apple;
    // Absent until set. Its presence is what the row records, and its text is what secret() hands
    // out.
    std::optional<QString> m_deepLAPIKey;
    DeepLPlan m_deepLPlan = DeepLPlan::free;
    QString m_theme = "auto";
    std::optional<QByteArray> m_audioSaveBookmark;
    ComputeUnits m_audioEncoder = ComputeUnits::neural;
    ComputeUnits m_textDecoder = ComputeUnits::neural;
    bool m_promptPrefill = true;
    bool m_cachePrefill = true;
    float m_temperature = 0;
    // Optional, unlike the two compute units above, because its column may be NULL.
    std::optional<ComputeUnits> m_parakeetComputeUnits = ComputeUnits::neural;
    // The optional flags start with a real true or false, so a nullopt in one comes from a setter
    // or from the row.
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
    std::optional<WhisperCppDecodingStrategy> m_whisperCppDecodingStrategy = WhisperCppDecodingStrategy::greedy;
    std::optional<qint64> m_whisperCppBeamSize = 5;
    std::optional<bool> m_autoExportAfterMeetingTranscribe = false;
    std::optional<QString> m_meetingAutoExportFormats = "Text";
    std::optional<bool> m_enableNotifications = false;
    // A key an older store kept in clear; written back as it was until the context has moved it.
    QString m_keyColumn;
};
