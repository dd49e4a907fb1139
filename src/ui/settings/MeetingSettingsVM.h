#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantList>

#include <optional>

class AudioInputProvider;
class SystemSettingVM;

// The Recordings page: the meeting microphone, the meeting switches with their disable rules, and the
// formats of the automatic export. Unset switches read as the page shows them; writes are definite.
class MeetingSettingsVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList microphones READ microphones NOTIFY microphonesChanged)
    Q_PROPERTY(QString defaultMicID READ defaultMicID WRITE setDefaultMicID NOTIFY switchesChanged)
    Q_PROPERTY(bool detectMeetings READ detectMeetings WRITE setDetectMeetings NOTIFY switchesChanged)
    Q_PROPERTY(bool autoStartRecording READ autoStartRecording WRITE setAutoStartRecording NOTIFY switchesChanged)
    Q_PROPERTY(bool useMic READ useMic WRITE setUseMic NOTIFY switchesChanged)
    Q_PROPERTY(bool autoTranscribe READ autoTranscribe WRITE setAutoTranscribe NOTIFY switchesChanged)
    Q_PROPERTY(bool autoExport READ autoExport WRITE setAutoExport NOTIFY switchesChanged)
    Q_PROPERTY(bool meetingSwitchesEnabled READ meetingSwitchesEnabled NOTIFY switchesChanged)
    Q_PROPERTY(bool autoExportEnabled READ autoExportEnabled NOTIFY switchesChanged)
    Q_PROPERTY(bool showFormats READ showFormats NOTIFY switchesChanged)
    Q_PROPERTY(QStringList formats READ formats CONSTANT)
    Q_PROPERTY(QStringList chosenFormats READ chosenFormats NOTIFY switchesChanged)

public:
    MeetingSettingsVM(SystemSettingVM& settings, const AudioInputProvider& inputs, QObject* parent = nullptr);

    // {id, name} per microphone, as the sound system lists them now.
    QVariantList microphones() const { return m_microphones; }
    Q_INVOKABLE void refreshMicrophones();

    QString defaultMicID() const;
    void setDefaultMicID(const QString& id);
    bool detectMeetings() const;
    void setDetectMeetings(bool on);
    bool autoStartRecording() const;
    void setAutoStartRecording(bool on);
    bool useMic() const;
    void setUseMic(bool on);
    bool autoTranscribe() const;
    void setAutoTranscribe(bool on);
    bool autoExport() const;
    void setAutoExport(bool on);

    // Rows 3 to 5 grey out while detection is stored off; unset does not grey them.
    bool meetingSwitchesEnabled() const;
    // Automatic export also needs automatic transcription on.
    bool autoExportEnabled() const;
    bool showFormats() const;

    QStringList formats() const;
    QStringList chosenFormats() const;
    Q_INVOKABLE void setFormatChosen(const QString& format, bool chosen);
    // The stored list after ticking or unticking one format: empty items dropped, others kept in order,
    // a ticked format appended once, an unticked one removed wherever it stands.
    static QString toggledFormats(const std::optional<QString>& stored, const QString& format, bool chosen);

signals:
    void microphonesChanged();
    void switchesChanged();

private:
    void store(void (SystemSettingVM::*setter)(const std::optional<bool>&), bool on);

    SystemSettingVM& m_settings;
    const AudioInputProvider& m_inputs;
    QVariantList m_microphones;
};
