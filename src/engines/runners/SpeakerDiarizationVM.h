#pragma once

#include <QObject>
#include <QPointer>

class ModelContext;
class SystemSettingVM;
class TranscribeJob;

// One job's speaker diarisation runner. The diarisation engine is not part of this system yet; the job
// registry keeps one per job so the job page finds it.
class SpeakerDiarizationVM : public QObject {
    Q_OBJECT
public:
    SpeakerDiarizationVM(ModelContext& modelContext, TranscribeJob* job, SystemSettingVM* systemSettingVM,
                         QObject* parent = nullptr);

    TranscribeJob* transcribeJob() const;

private:
    ModelContext& m_modelContext;
    QPointer<TranscribeJob> m_job;
    SystemSettingVM* m_systemSettingVM;
};
