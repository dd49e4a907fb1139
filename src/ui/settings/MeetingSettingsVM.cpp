/*
 * Presents the meeting-related system settings to the page and writes its changes back. Nothing
 * but the microphone list is held here: getters read the settings afresh and turn unset values
 * into what the page shows, while setters store a value and schedule a save. Changes return
 * through a single signal, switchesChanged, whichever setting moved. The microphone list is a
 * snapshot that is replaced only by refreshMicrophones.
 */
#include "ui/settings/MeetingSettingsVM.h"

#include "model/AudioDeviceService.h"
#include "model/ExportFormat.h"
#include "model/SystemSettingVM.h"

#include <QVariantMap>

MeetingSettingsVM::MeetingSettingsVM(SystemSettingVM& settings, const AudioInputProvider& inputs, QObject* parent)
    : QObject(parent), m_settings(settings), m_inputs(inputs)
{
    // One signal covers all these settings because some properties depend on several of them:
    // autoExportEnabled, for instance, moves with both detectMeetings and
    // autoTranscribeAfterRecording. A setting added to the page must be added here too, or its
    // bindings go stale.
    for (auto signal : {&SystemSettingVM::defaultMicIDChanged, &SystemSettingVM::detectMeetingsChanged,
                        &SystemSettingVM::autoStartRecordingForMeetingsChanged,
                        &SystemSettingVM::useMicForMeetingRecordingChanged,
                        &SystemSettingVM::autoTranscribeAfterRecordingChanged,
                        &SystemSettingVM::autoExportAfterMeetingTranscribeChanged,
                        &SystemSettingVM::meetingAutoExportFormatsChanged})
        connect(&m_settings, signal, this, &MeetingSettingsVM::switchesChanged);
    refreshMicrophones();
}

void MeetingSettingsVM::refreshMicrophones()
{
    QVariantList microphones;
    for (const AudioDevice& device : AudioDeviceService::listMicrophones(m_inputs))
        microphones.append(QVariantMap{{"id", device.id}, {"name", device.name}});
    // An unchanged list is not announced, so repeated refreshes do not make the view rebuild its
    // choices.
    if (microphones == m_microphones)
        return;
    m_microphones = microphones;
    emit microphonesChanged();
}

QString MeetingSettingsVM::defaultMicID() const
{
    return m_settings.defaultMicID().value_or(QString());
}

void MeetingSettingsVM::setDefaultMicID(const QString& id)
{
    // The stored value is optional, and unset differs from every string, even an empty one.
    // Passing an empty id while nothing is stored therefore stores an empty id.
    if (m_settings.defaultMicID() == id)
        return;
    m_settings.setDefaultMicID(id);
    m_settings.scheduleSave();
}

// Shared by the switch setters. It writes without comparing first, so setting a switch to the
// value it already shows still turns an unset one into a definite one.
void MeetingSettingsVM::store(void (SystemSettingVM::*setter)(const std::optional<bool>&), bool on)
{
    (m_settings.*setter)(on);
    m_settings.scheduleSave();
}

// Detection is the one switch that reads as on while unset; the other four read as off.
bool MeetingSettingsVM::detectMeetings() const { return m_settings.detectMeetings().value_or(true); }
void MeetingSettingsVM::setDetectMeetings(bool on) { store(&SystemSettingVM::setDetectMeetings, on); }
bool MeetingSettingsVM::autoStartRecording() const { return m_settings.autoStartRecordingForMeetings().value_or(false); }
void MeetingSettingsVM::setAutoStartRecording(bool on) { store(&SystemSettingVM::setAutoStartRecordingForMeetings, on); }
bool MeetingSettingsVM::useMic() const { return m_settings.useMicForMeetingRecording().value_or(false); }
void MeetingSettingsVM::setUseMic(bool on) { store(&SystemSettingVM::setUseMicForMeetingRecording, on); }
bool MeetingSettingsVM::autoTranscribe() const { return m_settings.autoTranscribeAfterRecording().value_or(false); }
void MeetingSettingsVM::setAutoTranscribe(bool on) { store(&SystemSettingVM::setAutoTranscribeAfterRecording, on); }
bool MeetingSettingsVM::autoExport() const { return m_settings.autoExportAfterMeetingTranscribe().value_or(false); }
void MeetingSettingsVM::setAutoExport(bool on) { store(&SystemSettingVM::setAutoExportAfterMeetingTranscribe, on); }

bool MeetingSettingsVM::meetingSwitchesEnabled() const
{
    // Compares the optional itself, not its value: unset != false holds, so only a stored false
    // disables the switches.
    return m_settings.detectMeetings() != false;
}

bool MeetingSettingsVM::autoExportEnabled() const
{
    // Here unset counts as off, since an empty optional never equals true. With detection unset
    // and transcription stored on, the result is true; with both unset it is false.
    return meetingSwitchesEnabled() && m_settings.autoTranscribeAfterRecording() == true;
}

bool MeetingSettingsVM::showFormats() const
{
    return m_settings.autoExportAfterMeetingTranscribe() == true;
}

QStringList MeetingSettingsVM::formats() const
{
    QStringList formats;
    for (ExportFormat format : allCases<ExportFormat>())
        formats.append(rawValue(format));
    return formats;
}

QStringList MeetingSettingsVM::chosenFormats() const
{
    const std::optional<QString> stored = m_settings.meetingAutoExportFormats();
    return stored ? stored->split(QLatin1Char(',')) : QStringList();
}

void MeetingSettingsVM::setFormatChosen(const QString& format, bool chosen)
{
    // Starts from the stored text each time, so formats in it that the page does not offer survive
    // the change.
    m_settings.setMeetingAutoExportFormats(toggledFormats(m_settings.meetingAutoExportFormats(), format, chosen));
    m_settings.scheduleSave();
}

// With "a,,b" stored, ticking "c" gives "a,b,c" and unticking "a" gives "b". Unticking the last
// format leaves an empty string, which is stored as such and does not return the setting to unset.
// Names are matched exactly, including case.
QString MeetingSettingsVM::toggledFormats(const std::optional<QString>& stored, const QString& format, bool chosen)
{
    QStringList items = stored ? stored->split(QLatin1Char(','), Qt::SkipEmptyParts) : QStringList();
    if (chosen && !items.contains(format))
        items.append(format);
    if (!chosen)
        items.removeAll(format);
    return items.join(QLatin1Char(','));
}
