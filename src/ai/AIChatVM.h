#pragma once

#include <QObject>
#include <QPointer>

class ModelContext;
class TranscribeJob;

// The chat about one job's transcript. The chat itself is not part of this system yet; the job registry
// keeps one per job so the job page finds it.
class AIChatVM : public QObject {
    Q_OBJECT
public:
    AIChatVM(ModelContext& modelContext, TranscribeJob* job, QObject* parent = nullptr);

    TranscribeJob* transcribeJob() const;

private:
    ModelContext& m_modelContext;
    QPointer<TranscribeJob> m_job;
};
