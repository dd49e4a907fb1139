#pragma once

#include <QList>
#include <QPointer>
#include <QString>

#include <optional>

class TranscribeJob;
class TranscribeSegment;

// Writes a translation run's texts into its job so that the job's one language label is true of every
// translation the segments hold. When the segments hold no translation of another language, each text
// lands as it arrives and a run that stops part-way keeps what it made; otherwise the texts wait until
// the run has reached every segment, and a run that stops part-way leaves the earlier translations and
// their label as they were.
class TranslationWriter {
public:
    TranslationWriter(TranscribeJob* job, const QList<TranscribeSegment*>& segments, QString target);

    // The translation of the segment at index.
    void take(qsizetype index, const QString& text);
    // Every segment was reached: the texts still waiting land, under the run's label.
    void complete();
    // Whether anything landed since the writer was made.
    bool hasWritten() const { return m_written; }

private:
    void write(qsizetype index, const QString& text);

    QPointer<TranscribeJob> m_job;
    QList<QPointer<TranscribeSegment>> m_segments;
    QString m_target;
    bool m_landsAtOnce = false;
    QList<std::optional<QString>> m_waiting;
    bool m_written = false;
};
