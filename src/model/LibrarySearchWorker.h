#pragma once

#include "model/LibrarySearch.h"

#include <QObject>

#include <atomic>
#include <memory>

class SqliteDatabase;

// The library index's own connection and thread: it fills a new index a batch at a time, answers searches
// between batches, rebuilds an index found damaged and fills one rebuilt elsewhere. A search asked for after
// another cancels it.
//
//   auto* worker = new LibrarySearchWorker(storePath);
//   worker->moveToThread(&thread);  // then call start() and search() through queued invocations
class LibrarySearchWorker : public QObject {
    Q_OBJECT

public:
    static constexpr int pageSize = 50;
    static constexpr int fillBatchRows = 2000;

    explicit LibrarySearchWorker(QString storePath);
    ~LibrarySearchWorker() override;

    // Safe from any thread: every search asked for before this generation stops.
    void supersede(quint64 generation) { m_latest = generation; }

public slots:
    void start();
    void search(quint64 generation, const QString& typed);

signals:
    // The share of the store indexed, while a fill runs; 1 when it is complete.
    void indexProgress(double share);
    void notice(const QString& message);
    void firstPage(quint64 generation, const QList<LibrarySearch::Hit>& hits);
    void counted(quint64 generation, const QHash<QString, int>& perJob);
    void failed(quint64 generation, const QString& message);

private:
    Status resumeFill();
    void fillNext();
    Status run(quint64 generation, const LibraryQuery& query);
    Status repairDamage(const AppError& error);

    QString m_storePath;
    std::unique_ptr<SqliteDatabase> m_database;
    std::atomic<quint64> m_latest = 0;
    quint64 m_running = 0;
    bool m_filling = false;
};
