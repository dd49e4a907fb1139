#pragma once

#include "model/LibrarySearch.h"
#include "ui/joblist/LibraryResultModel.h"

#include <QObject>
#include <QThread>

class LibrarySearchWorker;
class TranscribeJobListVM;

// The job list's search through every transcript: each change of the text asks the index on its own thread
// and cancels the question before it; the first page of matches shows before they are counted. Also tells
// how far a new index has got and what happened to a damaged one.
class LibrarySearchVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QAbstractListModel* results READ results CONSTANT)
    Q_PROPERTY(bool hasResults READ hasResults NOTIFY resultsChanged)
    // "No matches in transcripts", why the search failed, or empty.
    Q_PROPERTY(QString statusText READ statusText NOTIFY resultsChanged)
    Q_PROPERTY(bool isIndexing READ isIndexing NOTIFY indexChanged)
    Q_PROPERTY(double indexProgress READ indexProgress NOTIFY indexChanged)
    Q_PROPERTY(QString notice READ notice NOTIFY indexChanged)

public:
    LibrarySearchVM(const QString& storePath, TranscribeJobListVM& jobs, QObject* parent = nullptr);
    ~LibrarySearchVM() override;

    QString text() const { return m_text; }
    void setText(const QString& text);
    LibraryResultModel* results() { return &m_results; }
    bool hasResults() const { return m_results.rowCount() > 0; }
    QString statusText() const { return m_statusText; }
    bool isIndexing() const { return m_indexProgress < 1.0; }
    double indexProgress() const { return m_indexProgress; }
    QString notice() const { return m_notice; }

    Q_INVOKABLE bool isHit(int row) const { return m_results.isHit(row); }
    Q_INVOKABLE QObject* jobAt(int row) const;
    Q_INVOKABLE QString segmentIdAt(int row) const { return m_results.segmentIdAt(row); }
    // What the job page's own search is given when the row opens it: what the row's hit matched.
    Q_INVOKABLE QString foundWordsAt(int row) const { return m_results.foundWordsAt(row); }

signals:
    void textChanged();
    void resultsChanged();
    void indexChanged();

private:
    void showPage(quint64 generation, const QList<LibrarySearch::Hit>& hits);
    void showCounts(quint64 generation, const QHash<QString, int>& perJob);
    void showFailure(quint64 generation, const QString& message);
    void setStatus(const QString& text);

    TranscribeJobListVM& m_jobs;
    QThread m_thread;
    LibrarySearchWorker* m_worker;
    QString m_text;
    quint64 m_generation = 0;
    LibraryResultModel m_results;
    QString m_statusText;
    double m_indexProgress = 1.0;
    QString m_notice;
};
