#pragma once

#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QString>

#include <functional>
#include <memory>

class ModelContext;
class QThreadPool;
class TranscribeJob;

// Rebuilds one job's transcript into subtitle-sized segments from its timed words: phrases end at
// punctuation, short phrases join the next one, long ones are split by characters or words per line.
// The job's status is left alone (a reflow is not a transcription), and the old segments give way to the
// new ones in one save, so the store never holds the job without a transcript.
class SubtitleReflowVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isProcessing READ isProcessing NOTIFY isProcessingChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(QString progressLabel READ progressLabel NOTIFY progressLabelChanged)
    Q_PROPERTY(ReflowMode mode READ mode WRITE setMode NOTIFY modeChanged)
    Q_PROPERTY(int maxCPL READ maxCPL WRITE setMaxCPL NOTIFY maxCPLChanged)
    Q_PROPERTY(int maxWPL READ maxWPL WRITE setMaxWPL NOTIFY maxWPLChanged)

public:
    // Characters per line or words per line, within phrases; or cues: whole words packed into cues of at most
    // maxCPL characters, spaces counted, whatever the punctuation.
    enum class ReflowMode { cpl, wpl, cues };
    Q_ENUM(ReflowMode)

    // One word as the store holds it; its text keeps the space in front of it.
    struct WordData {
        QString word;
        float start = 0;
        float end = 0;
        float probability = 0;
        bool operator==(const WordData&) const = default;
    };
    // Makes the replacement of the job's segments; a caller can wrap it (as one undoable step).
    using Write = std::function<void(const std::function<void()>& replace)>;

    SubtitleReflowVM(ModelContext& modelContext, TranscribeJob* job, QObject* parent = nullptr);

    bool isProcessing() const { return m_isProcessing; }
    double progress() const { return m_progress; }
    QString progressLabel() const { return m_progressLabel; }
    ReflowMode mode() const { return m_mode; }
    void setMode(ReflowMode mode);
    int maxCPL() const { return m_maxCPL; }
    void setMaxCPL(int value);
    int maxWPL() const { return m_maxWPL; }
    void setMaxWPL(int value);
    TranscribeJob* transcribeJob() const;

    // Starts a run; the lines are built on a worker thread, the store is changed on this one, through
    // write when given. The future finishes when the run has ended. Callers start a run only while
    // isProcessing is false.
    QFuture<void> reflow(Write write = {});
    // Where the lines are built; the global pool unless set.
    void setWorkers(QThreadPool& workers) { m_workers = &workers; }

signals:
    void isProcessingChanged();
    void progressChanged();
    void progressLabelChanged();
    void modeChanged();
    void maxCPLChanged();
    void maxWPLChanged();

private:
    void build(std::shared_ptr<QPromise<void>> promise, Write write);
    QList<WordData> gatherWords() const;
    void replaceSegments(const QList<QList<WordData>>& lines);
    void setIsProcessing(bool value);
    void setProgress(double value);
    void setProgressLabel(const QString& value);

    ModelContext& m_modelContext;
    QPointer<TranscribeJob> m_job;
    QThreadPool* m_workers;
    bool m_isProcessing = false;
    double m_progress = 0;
    QString m_progressLabel;
    ReflowMode m_mode = ReflowMode::cpl;
    int m_maxCPL = 60;
    int m_maxWPL = 10;
};
