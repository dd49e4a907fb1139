#pragma once

#include "model/LibraryQuery.h"
#include "model/Result.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>

class SqliteDatabase;
class SqliteStatement;

// Runs a library query against the store's index: the best segments first (bm25, then the newest job,
// then the earlier segment), and how many segments of each job match.
class LibrarySearch {
public:
    struct Hit {
        QString jobId;
        QString segmentId;
        // The segment's text, or its translation when only that holds the words found.
        QString text;
        // The found words in text, as (start, length) in UTF-16 units.
        QList<QPair<int, int>> marks;
        QString speaker;
        double start = 0;
    };

    explicit LibrarySearch(SqliteDatabase& database) : m_database(database) {}

    Result<QList<Hit>> firstPage(const LibraryQuery& query, int limit);
    // Matching segments per job id.
    Result<QHash<QString, int>> counts(const LibraryQuery& query);

private:
    // The matching segments' keys and scores, as a subquery with its bindings.
    struct Source {
        QString sql;
        QStringList bindings;
    };
    static Source source(const LibraryQuery& query);
    Status mark(Hit& hit, qint64 key, const QString& translation, const LibraryQuery& query);
    Status eachRow(const Source& found, const QString& sql, const std::function<void(SqliteStatement&)>& take);

    SqliteDatabase& m_database;
};
