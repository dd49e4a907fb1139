#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

class TranscribeJob;

// What the transcript table says while it lists no segment: why there is none yet (waiting, running,
// failed with its reason, nothing recognised) or, for a job that was never transcribed or whose
// segments are all filtered out, that a model starts the work.
class TranscriptEmptyState : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("model/TranscribeJob.h")
    Q_PROPERTY(TranscribeJob* job READ job WRITE setJob NOTIFY changed)
    // How many segments the table lists.
    Q_PROPERTY(int listedCount READ listedCount WRITE setListedCount NOTIFY changed)
    // The page's model picker holds a model, so Start can run the job.
    Q_PROPERTY(bool modelSelected READ modelSelected WRITE setModelSelected NOTIFY changed)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    // What live text showed while the job's recording was made, until its transcript arrives; never stored.
    Q_PROPERTY(QString liveText READ liveText NOTIFY changed)

public:
    explicit TranscriptEmptyState(QObject* parent = nullptr);

    TranscribeJob* job() const { return m_job; }
    void setJob(TranscribeJob* job);
    int listedCount() const { return m_listedCount; }
    void setListedCount(int count);
    bool modelSelected() const { return m_modelSelected; }
    void setModelSelected(bool selected);

    bool shown() const { return m_listedCount == 0; }
    QString text() const;
    QString liveText() const;

signals:
    void changed();

private:
    QPointer<TranscribeJob> m_job;
    QMetaObject::Connection m_jobChanged;
    int m_listedCount = 0;
    bool m_modelSelected = false;
};
