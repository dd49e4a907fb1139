#pragma once

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

class TranscribeJob;

// Tells when anything an export reads of a job changes: the job's own fields, its list of
// segments, a segment's text, times or favourite mark, or a speaker's name.
class TranscriptWatcher : public QObject {
    Q_OBJECT

public:
    explicit TranscriptWatcher(TranscribeJob* job, QObject* parent = nullptr);

signals:
    void transcriptChanged();

private:
    void jobChanged();
    void watchParts();

    QPointer<TranscribeJob> m_job;
    QList<QMetaObject::Connection> m_partConnections;
};
