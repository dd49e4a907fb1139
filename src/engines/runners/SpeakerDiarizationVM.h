#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>
#include <vector>

class ModelContext;
class SystemSettingVM;
class TranscribeJob;

// One job's speaker diarisation runner. The diarisation engine is not part of this system yet, so a run
// ends at once as a failure with a readable message; no speaker is made up and no record changes.
class SpeakerDiarizationVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isProcessing READ isProcessing WRITE setIsProcessing NOTIFY changed)
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
    Q_PROPERTY(QString errorMessage READ errorText NOTIFY changed)
    Q_PROPERTY(double diarizatingProgress READ diarizatingProgress NOTIFY changed)
    Q_PROPERTY(QString diarizatingProgressLabel READ diarizatingProgressLabel NOTIFY changed)

public:
    SpeakerDiarizationVM(ModelContext& modelContext, TranscribeJob* job, SystemSettingVM* systemSettingVM,
                         QObject* parent = nullptr);

    TranscribeJob* transcribeJob() const;

    bool isProcessing() const { return m_isProcessing; }
    // Also set by the speakers tab while it reads the audio it hands over.
    void setIsProcessing(bool value);
    bool hasError() const { return m_hasError; }
    std::optional<QString> errorMessage() const { return m_errorMessage; }
    QString errorText() const { return m_errorMessage.value_or(QString()); }
    double diarizatingProgress() const { return m_progress; }
    QString diarizatingProgressLabel() const { return m_progressLabel; }

    // Labels the job's segments from 16 kHz mono samples; the outcome is published, never thrown.
    void diarize(const std::vector<float>& samples);

signals:
    void changed();

private:
    void fail(const QString& description);

    ModelContext& m_modelContext;
    QPointer<TranscribeJob> m_job;
    SystemSettingVM* m_systemSettingVM;
    bool m_isProcessing = false;
    bool m_hasError = false;
    std::optional<QString> m_errorMessage;
    double m_progress = 0;
    QString m_progressLabel;
};
