/*
 * Carries the settings record between memory and its store row. Setters hand the field and the new
 * value to the base class's assign(), while writeFields() and readFields() pass the fields by
 * position, so their order has to agree with each other and with the SystemSetting entry in
 * StoreSchema's kTables. The DeepL key takes a different path: the row tells whether a key is set
 * and keeps the text an older store left there, and restoreSecret() puts the real key back once
 * the row has been read.
 */
#include "model/SystemSetting.h"

#include "model/RowReader.h"
#include "model/RowWriter.h"
#include "model/UuidText.h"

// A new settings record gets a fresh id at once, which also names its entry in the secret store.
SystemSetting::SystemSetting() : PersistentRecord(newUuidText()) {}

// For a record about to be filled from a row: it starts with an empty id rather than a new one,
// and StoreTag keeps this constructor apart from the public one.
SystemSetting::SystemSetting(StoreTag) : PersistentRecord(QString()) {}

// The column says whether a key was set; the key itself comes from the secret store, or, until it has
// been moved there, from the column where an older store left it.
void SystemSetting::restoreSecret(const QString& secret)
{
    // Tests what readFields() left, so it must run after it. A column without a key wins over a
    // secret: with the column NULL and "k1" in the secret store, the key stays absent. With the
    // column set, "k1" replaces its text, while an empty secret leaves that text as the key. The
    // field is set directly, not through assign() as in setDeepLAPIKey().
    if (m_deepLAPIKey && !secret.isEmpty())
        m_deepLAPIKey = secret;
}

void SystemSetting::setUseGPU(bool value)
{
    assign(m_useGPU, value);
}

void SystemSetting::setDefaultModelID(const QString& value)
{
    assign(m_defaultModelID, value);
}

void SystemSetting::setDefaultLanguageID(const std::optional<QString>& value)
{
    assign(m_defaultLanguageID, value);
}

void SystemSetting::setDefaultMicID(const std::optional<QString>& value)
{
    assign(m_defaultMicID, value);
}

void SystemSetting::setTranslateEngine(TranslateEngine value)
{
    assign(m_translateEngine, value);
}

// Changes only the key in memory; m_keyColumn stays as it was read. Passing nullopt makes the next
// writeFields() put NULL in the column, and after that a reload ignores a secret still kept for
// this record.
void SystemSetting::setDeepLAPIKey(const std::optional<QString>& value)
{
    assign(m_deepLAPIKey, value);
}

void SystemSetting::setDeepLPlan(DeepLPlan value)
{
    assign(m_deepLPlan, value);
}

void SystemSetting::setTheme(const QString& value)
{
    assign(m_theme, value);
}

void SystemSetting::setAudioSaveBookmark(const std::optional<QByteArray>& value)
{
    assign(m_audioSaveBookmark, value);
}

void SystemSetting::setAudioEncoder(ComputeUnits value)
{
    assign(m_audioEncoder, value);
}

void SystemSetting::setTextDecoder(ComputeUnits value)
{
    assign(m_textDecoder, value);
}

void SystemSetting::setPromptPrefill(bool value)
{
    assign(m_promptPrefill, value);
}

void SystemSetting::setCachePrefill(bool value)
{
    assign(m_cachePrefill, value);
}

void SystemSetting::setTemperature(float value)
{
    assign(m_temperature, value);
}

void SystemSetting::setParakeetComputeUnits(const std::optional<ComputeUnits>& value)
{
    assign(m_parakeetComputeUnits, value);
}

void SystemSetting::setDetectMeetings(const std::optional<bool>& value)
{
    assign(m_detectMeetings, value);
}

void SystemSetting::setAutoStartRecordingForMeetings(const std::optional<bool>& value)
{
    assign(m_autoStartRecordingForMeetings, value);
}

void SystemSetting::setUseMicForMeetingRecording(const std::optional<bool>& value)
{
    assign(m_useMicForMeetingRecording, value);
}

void SystemSetting::setAutoTranscribeAfterRecording(const std::optional<bool>& value)
{
    assign(m_autoTranscribeAfterRecording, value);
}

void SystemSetting::setUseSystemInstalledTools(const std::optional<bool>& value)
{
    assign(m_useSystemInstalledTools, value);
}

void SystemSetting::setDownloadHighestResolution(const std::optional<bool>& value)
{
    assign(m_downloadHighestResolution, value);
}

void SystemSetting::setUseGPUWhisperCpp(const std::optional<bool>& value)
{
    assign(m_useGPUWhisperCpp, value);
}

void SystemSetting::setTemperatureWhisperCpp(const std::optional<float>& value)
{
    assign(m_temperatureWhisperCpp, value);
}

void SystemSetting::setAutoStartTranscribeOnImport(const std::optional<bool>& value)
{
    assign(m_autoStartTranscribeOnImport, value);
}

void SystemSetting::setUseLLMSummarization(const std::optional<bool>& value)
{
    assign(m_useLLMSummarization, value);
}

void SystemSetting::setWhisperCppDecodingStrategy(const std::optional<WhisperCppDecodingStrategy>& value)
{
    assign(m_whisperCppDecodingStrategy, value);
}

void SystemSetting::setWhisperCppBeamSize(const std::optional<qint64>& value)
{
    assign(m_whisperCppBeamSize, value);
}

void SystemSetting::setAutoExportAfterMeetingTranscribe(const std::optional<bool>& value)
{
    assign(m_autoExportAfterMeetingTranscribe, value);
}

void SystemSetting::setMeetingAutoExportFormats(const std::optional<QString>& value)
{
    assign(m_meetingAutoExportFormats, value);
}

void SystemSetting::setEnableNotifications(const std::optional<bool>& value)
{
    assign(m_enableNotifications, value);
}

// The writer gets no column names, so position alone ties a value to its column. A new setting
// goes at the same place here, in readFields() and in kTables; swapping two lines of one type in
// only one of them would quietly swap those settings.
void SystemSetting::writeFields(RowWriter& writer) const
{
    writer.write(m_useGPU);
    writer.write(m_defaultModelID);
    writer.write(m_defaultLanguageID);
    writer.write(m_defaultMicID);
    writer.write(m_translateEngine);
    // m_deepLAPIKey decides only between NULL and a value; the text written is that of
    // m_keyColumn. A key "k1" set on a fresh record therefore marks the column as set without
    // putting "k1" in it.
    writer.write(m_deepLAPIKey ? std::optional<QString>(m_keyColumn) : std::nullopt);
    writer.write(m_deepLPlan);
    writer.write(m_theme);
    writer.write(m_audioSaveBookmark);
    writer.write(m_audioEncoder);
    writer.write(m_textDecoder);
    writer.write(m_promptPrefill);
    writer.write(m_cachePrefill);
    writer.write(m_temperature);
    writer.write(m_parakeetComputeUnits);
    writer.write(m_detectMeetings);
    writer.write(m_autoStartRecordingForMeetings);
    writer.write(m_useMicForMeetingRecording);
    writer.write(m_autoTranscribeAfterRecording);
    writer.write(m_useSystemInstalledTools);
    writer.write(m_downloadHighestResolution);
    writer.write(m_useGPUWhisperCpp);
    writer.write(m_temperatureWhisperCpp);
    writer.write(m_autoStartTranscribeOnImport);
    writer.write(m_useLLMSummarization);
    writer.write(m_whisperCppDecodingStrategy);
    writer.write(m_whisperCppBeamSize);
    writer.write(m_autoExportAfterMeetingTranscribe);
    writer.write(m_meetingAutoExportFormats);
    writer.write(m_enableNotifications);
}

// The settings table has no relations, so firstFieldColumn() is 2: m_useGPU belongs to selected
// column 2 and m_enableNotifications, the thirtieth field, to column 31.
void SystemSetting::readFields(RowReader& reader)
{
    reader.read(m_useGPU);
    reader.read(m_defaultModelID);
    reader.read(m_defaultLanguageID);
    reader.read(m_defaultMicID);
    reader.read(m_translateEngine);
    reader.read(m_deepLAPIKey);
    // Taken before restoreSecret() can replace m_deepLAPIKey, so the column's own text is there
    // for writeFields() to write back.
    m_keyColumn = m_deepLAPIKey.value_or(QString());
    reader.read(m_deepLPlan);
    reader.read(m_theme);
    reader.read(m_audioSaveBookmark);
    reader.read(m_audioEncoder);
    reader.read(m_textDecoder);
    reader.read(m_promptPrefill);
    reader.read(m_cachePrefill);
    reader.read(m_temperature);
    reader.read(m_parakeetComputeUnits);
    reader.read(m_detectMeetings);
    reader.read(m_autoStartRecordingForMeetings);
    reader.read(m_useMicForMeetingRecording);
    reader.read(m_autoTranscribeAfterRecording);
    reader.read(m_useSystemInstalledTools);
    reader.read(m_downloadHighestResolution);
    reader.read(m_useGPUWhisperCpp);
    reader.read(m_temperatureWhisperCpp);
    reader.read(m_autoStartTranscribeOnImport);
    reader.read(m_useLLMSummarization);
    reader.read(m_whisperCppDecodingStrategy);
    reader.read(m_whisperCppBeamSize);
    reader.read(m_autoExportAfterMeetingTranscribe);
    reader.read(m_meetingAutoExportFormats);
    reader.read(m_enableNotifications);
}
