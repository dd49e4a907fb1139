#pragma once

#include <QObject>
#include <QPointer>
#include <QVariantList>

class TranscribeJobVM;

// The job page's subtitle timing tools: Fix Timing, a shift of every time (or those from the current
// segment on) and a change of frame rate. Each is one step of the page's history, saved at once, and
// leaves a summary of what it did, or the reason it refused, for the page to show.
class SubtitleTimingVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString summary READ summary NOTIFY summaryChanged)
    Q_PROPERTY(bool refused READ refused NOTIFY summaryChanged)
    Q_PROPERTY(QVariantList frameRates READ frameRates CONSTANT)

public:
    explicit SubtitleTimingVM(TranscribeJobVM* jobVM, QObject* parent = nullptr);

    QString summary() const { return m_summary; }
    bool refused() const { return m_refused; }
    QVariantList frameRates() const;

    Q_INVOKABLE void fixTiming();
    Q_INVOKABLE void shift(int milliseconds, bool fromCurrentSegment);
    Q_INVOKABLE void changeFrameRate(double fromRate, double toRate);
    Q_INVOKABLE void dismissSummary();

signals:
    void summaryChanged();

private:
    void show(const QString& summary, bool refused);

    QPointer<TranscribeJobVM> m_jobVM;
    QString m_summary;
    bool m_refused = false;
};
