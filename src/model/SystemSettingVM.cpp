/*
 * Keeps one settings record from the store in step with the values the program shows and edits.
 * Data comes in through load(), which copies the record into the published members, and goes out
 * through save(), which copies them back and saves the context. The audio folder goes its own way
 * as a bookmark, and the AI endpoints are separate records loaded after the settings. The stored
 * DeepL key may arrive later than the rest, so a signal fills it in.
 */
#include "model/SystemSettingVM.h"

#include "model/AudioDeviceService.h"
#include "model/Bookmark.h"
#include "model/Console.h"
#include "model/ModelContext.h"
#include "model/PlatformNames.h"
#include "model/SystemSetting.h"

#include <QDir>
#include <QStandardPaths>

#include <algorithm>

using namespace std::chrono_literals;

namespace {

// Each further scheduleSave() within this time starts the wait again: calls at 0, 300 and 600 ms
// give one save at 1000 ms.
constexpr auto kSaveDelay = 400ms;

} // namespace

SystemSettingVM::SystemSettingVM(ModelContext& context, Scheduler& scheduler, const AudioInputProvider& microphones,
                                 QObject* parent)
    : QObject(parent), m_context(context), m_scheduler(scheduler), m_microphones(microphones)
{
    load();
    loadAIInstances();
    connect(&m_context, &ModelContext::secretsRestored, this, &SystemSettingVM::publishRestoredKey);
}

void SystemSettingVM::loadSecrets(std::function<void()> ready)
{
    m_context.requestSecrets(std::move(ready));
}

// An error is returned only while the published key is empty and the context knows of a failed
// read. A typed key wins over such a failure. With no failure an empty key is returned as a
// success, so callers still have to handle an empty string.
Result<QString> SystemSettingVM::deepLAPIKeyForRequest() const
{
    const std::optional<QString> unread =
        m_setting && m_deepLAPIKey.isEmpty() ? m_context.secretReadFailure(*m_setting) : std::nullopt;
    if (unread)
        return AppError{"SystemSettingVM", 1,
                        "The DeepL API key could not be read from the secret store: " + *unread, {}};
    return m_deepLAPIKey;
}

// A key typed before the stored one arrived stays.
void SystemSettingVM::publishRestoredKey()
{
    if (m_setting && m_deepLAPIKey.isEmpty())
        setDeepLAPIKey(m_setting->deepLAPIKey().value_or(QString()));
}

void SystemSettingVM::load()
{
    // On a failed fetch m_setting keeps its earlier value, which is null when the constructor is
    // the caller; save() and setAudioSavePath() then do nothing.
    Result<QList<SystemSetting*>> fetched = m_context.fetchAll<SystemSetting>();
    if (!fetched) {
        printLine("Failed to fetch SystemSetting: " + fetched.error().localizedDescription());
        return;
    }
    if (fetched.value().isEmpty()) {
        createSetting();
        return;
    }
    SystemSetting* record = fetched.value().first();
    m_setting = record;
    publish(*record);
    const std::optional<QByteArray> bookmark = record->audioSaveBookmark();
    // No bookmark means the default folder, while a bookmark that does not resolve publishes no
    // folder at all; the stored bookmark is left as it is.
    setAudioSavePathValue(bookmark ? resolveBookmark(*bookmark) : std::optional<QUrl>(defaultAudioSaveFolder()));
    if (m_defaultMicID.value_or(QString()).isEmpty())
        adoptDefaultMicrophone(*record);
}

// First start: the record gets the initial values; the published ones keep theirs until the first save.
void SystemSettingVM::createSetting()
{
    auto* record = new SystemSetting;
    setAudioSavePathValue(defaultAudioSaveFolder());
    if (const std::optional<AudioDevice> microphone = findDefaultMicrophone()) {
        record->setDefaultMicID(microphone->id);
        setDefaultMicID(microphone->id);
    }
    m_context.insert(record);
    // Taken into use before the store is saved, so that after a failed save the record is still
    // there for a later save() to try again.
    m_setting = record;
    if (const Status failed = m_context.save()) {
        printLine("Failed to fetch SystemSetting: " + failed->localizedDescription());
        return;
    }
    yieldToEarlierSetting(record);
}

// Another process starting on the same new store at this moment may have stored its record first: that one is
// taken and this one removed, so every process reads and changes the same record.
void SystemSettingVM::yieldToEarlierSetting(SystemSetting* record)
{
    // The new record is already saved here, so the list is expected to hold at least that one when
    // first() is called. load() also takes the first record, and both have to keep choosing the
    // same one.
    Result<QList<SystemSetting*>> stored = m_context.fetchAll<SystemSetting>();
    if (!stored || stored.value().first() == record)
        return;
    m_context.remove(record);
    if (const Status failed = m_context.save())
        printLine("Failed to fetch SystemSetting: " + failed->localizedDescription());
    load();
}

// Writes the one field straight to the record instead of going through save(), so no other setting
// is copied. With no matching microphone the setting stays as it was and the search is made again
// at the next load().
void SystemSettingVM::adoptDefaultMicrophone(SystemSetting& record)
{
    const std::optional<AudioDevice> microphone = findDefaultMicrophone();
    if (!microphone)
        return;
    setDefaultMicID(microphone->id);
    record.setDefaultMicID(microphone->id);
    if (const Status failed = m_context.save())
        printLine("Failed to fetch SystemSetting: " + failed->localizedDescription());
}

// Picks the first device whose id or name marks it as built in, ignoring case: the id
// "BuiltInMicrophoneDevice" becomes "builtinmicrophonedevice" and matches "builtin". The word
// "internal" counts in the name alone. When nothing matches there is no fallback to another
// device.
std::optional<AudioDevice> SystemSettingVM::findDefaultMicrophone() const
{
    for (const AudioDevice& device : AudioDeviceService::listMicrophones(m_microphones)) {
        const QString id = device.id.toLower();
        const QString name = device.name.toLower();
        if (id.contains("builtin") || id.contains("built-in") || name.contains("builtin") || name.contains("built-in")
            || name.contains("internal"))
            return device;
    }
    return std::nullopt;
}

// Uses the public setters, so only settings that differ from the current values emit a signal. The
// audio folder is left out because load() has to resolve its bookmark first. Each line needs its
// partner in writeTo(), or an edit to that setting would not reach the record.
void SystemSettingVM::publish(const SystemSetting& record)
{
    setUseGPU(record.useGPU());
    setDefaultModelID(record.defaultModelID());
    setDefaultLangugageId(record.defaultLanguageID());
    setDefaultMicID(record.defaultMicID());
    setTranslateEngine(record.translateEngine());
    setDeepLAPIKey(record.deepLAPIKey().value_or(QString()));
    setDeepLPlan(record.deepLPlan());
    setTheme(record.theme());
    setAudioEncoder(record.audioEncoder());
    setTextDecoder(record.textDecoder());
    setPromptPrefill(record.promptPrefill());
    setCachePrefill(record.cachePrefill());
    setTemperature(record.temperature());
    setParakeetComputeUnits(record.parakeetComputeUnits().value_or(ComputeUnits::neural));
    setDetectMeetings(record.detectMeetings());
    setAutoStartRecordingForMeetings(record.autoStartRecordingForMeetings());
    setUseMicForMeetingRecording(record.useMicForMeetingRecording());
    setAutoTranscribeAfterRecording(record.autoTranscribeAfterRecording());
    setUseSystemInstalledTools(record.useSystemInstalledTools());
    setDownloadHighestResolution(record.downloadHighestResolution());
    setUseGPUWhisperCpp(record.useGPUWhisperCpp());
    setTemperatureWhisperCpp(record.temperatureWhisperCpp());
    setAutoStartTranscribeOnImport(record.autoStartTranscribeOnImport());
    setUseLLMSummarization(record.useLLMSummarization());
    setWhisperCppDecodingStrategy(record.whisperCppDecodingStrategy().value_or(WhisperCppDecodingStrategy::greedy));
    setWhisperCppBeamSize(record.whisperCppBeamSize().value_or(5));
    setAutoExportAfterMeetingTranscribe(record.autoExportAfterMeetingTranscribe());
    setMeetingAutoExportFormats(record.meetingAutoExportFormats());
    setEnableNotifications(record.enableNotifications());
}

// Changes the record object alone; the caller has to save the context. Fallbacks chosen by
// publish() become stored values here: a record without a beam size is published as 5, and the
// next save() writes 5 into it.
void SystemSettingVM::writeTo(SystemSetting& record) const
{
    record.setUseGPU(m_useGPU);
    record.setDefaultModelID(m_defaultModelID);
    record.setDefaultLanguageID(m_defaultLangugageId);
    record.setDefaultMicID(m_defaultMicID);
    record.setTranslateEngine(m_translateEngine);
    record.setDeepLAPIKey(m_deepLAPIKey);
    record.setDeepLPlan(m_deepLPlan);
    record.setTheme(m_theme);
    record.setAudioEncoder(m_audioEncoder);
    record.setTextDecoder(m_textDecoder);
    record.setPromptPrefill(m_promptPrefill);
    record.setCachePrefill(m_cachePrefill);
    record.setTemperature(m_temperature);
    record.setParakeetComputeUnits(m_parakeetComputeUnits);
    record.setDetectMeetings(m_detectMeetings);
    record.setAutoStartRecordingForMeetings(m_autoStartRecordingForMeetings);
    record.setUseMicForMeetingRecording(m_useMicForMeetingRecording);
    record.setAutoTranscribeAfterRecording(m_autoTranscribeAfterRecording);
    record.setUseSystemInstalledTools(m_useSystemInstalledTools);
    record.setDownloadHighestResolution(m_downloadHighestResolution);
    record.setUseGPUWhisperCpp(m_useGPUWhisperCpp);
    record.setTemperatureWhisperCpp(m_temperatureWhisperCpp);
    record.setAutoStartTranscribeOnImport(m_autoStartTranscribeOnImport);
    record.setUseLLMSummarization(m_useLLMSummarization);
    record.setWhisperCppDecodingStrategy(m_whisperCppDecodingStrategy);
    record.setWhisperCppBeamSize(m_whisperCppBeamSize);
    record.setAutoExportAfterMeetingTranscribe(m_autoExportAfterMeetingTranscribe);
    record.setMeetingAutoExportFormats(m_meetingAutoExportFormats);
    record.setEnableNotifications(m_enableNotifications);
}

void SystemSettingVM::scheduleSave()
{
    if (m_saveWorkItem)
        m_scheduler.cancel(*m_saveWorkItem);
    // Holds the view model weakly: one that is gone by then saves nothing.
    m_saveWorkItem = m_scheduler.schedule(kSaveDelay, [self = QPointer<SystemSettingVM>(this)] {
        if (self)
            self->save();
    });
}

void SystemSettingVM::save()
{
    if (!m_setting)
        return;
    writeTo(*m_setting);
    if (const Status failed = m_context.save())
        printLine("Failed to save SystemSetting: " + failed->localizedDescription());
}

void SystemSettingVM::setAudioSavePath(const QUrl& folder)
{
    if (!m_setting)
        return;
    // Published before the bookmark is made, so if that fails the new folder holds for this run
    // while the record keeps its earlier bookmark.
    setAudioSavePathValue(folder);
    const Result<QByteArray> bookmark = Bookmark::create(folder);
    if (!bookmark) {
        printLine("Failed to save audio path/bookmark: " + bookmark.error().localizedDescription());
        return;
    }
    m_setting->setAudioSaveBookmark(bookmark.value());
    // Saves the context without writeTo(), so edits still waiting for scheduleSave() are not
    // copied into the record by this.
    if (const Status failed = m_context.save())
        printLine("Failed to save audio path/bookmark: " + failed->localizedDescription());
}

void SystemSettingVM::setAudioSavePathValue(const std::optional<QUrl>& value)
{
    update(m_audioSavePath, value, &SystemSettingVM::audioSavePathChanged);
}

std::optional<QUrl> SystemSettingVM::resolveBookmark(const QByteArray& bookmark)
{
    std::optional<QUrl> folder = Bookmark::resolve(bookmark);
    if (!folder)
        printLine("Failed to resolve bookmark: the folder \"" + QString::fromUtf8(bookmark) + "\" no longer exists");
    return folder;
}

QUrl SystemSettingVM::defaultAudioSaveFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString folder = QDir(documents).filePath("scrivora/media");
    // A folder that cannot be made is still the one to use; writing into it reports the problem.
    QDir().mkpath(folder);
    return QUrl::fromLocalFile(folder);
}

void SystemSettingVM::loadAIInstances()
{
    Result<QList<AIServiceInstance*>> fetched = m_context.fetchAll<AIServiceInstance>();
    if (!fetched) {
        printLine("Failed to fetch AI instances: " + fetched.error().localizedDescription());
        setAiInstances({});
        return;
    }
    QList<AIServiceInstance*> instances = fetched.value();
    setAiInstances(instances);
    const auto isOnDevice = [](const AIServiceInstance* instance) { return instance->provider() == AIProviderType::apple; };
    if (std::any_of(instances.begin(), instances.end(), isOnDevice))
        return;
    // The new endpoint becomes the default only if no stored one is: an empty store gives true, a
    // store with one default endpoint gives false.
    const bool anyDefault = std::any_of(instances.begin(), instances.end(),
                                        [](const AIServiceInstance* instance) { return instance->isDefault(); });
    auto* onDevice = new AIServiceInstance("Apple", AIProviderType::apple, "", "Apple model", "", !anyDefault);
    m_context.insert(onDevice);
    if (const Status failed = m_context.save()) {
        printLine("Failed to save default Apple instance: " + failed->localizedDescription());
        return;
    }
    // Added to the published list only after the save worked. The local list is a copy, so
    // changing it leaves the published one alone and setAiInstances() sees a difference to
    // announce.
    instances.prepend(onDevice);
    setAiInstances(instances);
    printLine(PlatformNames::forThisSystem("Created default Apple Intelligence instance"));
}

// The values repeat the initial ones of the members in the header, so change both together. The
// closing save() stores the other published settings too, including edits still waiting for their
// delay.
void SystemSettingVM::resetToDefaults()
{
    setAudioEncoder(ComputeUnits::neural);
    setTextDecoder(ComputeUnits::neural);
    setPromptPrefill(true);
    setCachePrefill(true);
    setTemperature(0);
    // Saved at once, so a reset survives a quit that comes before any other edit.
    save();
}
