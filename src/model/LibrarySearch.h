#pragma once

#include "model/LibraryQuery.h"
#include "model/Result.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>

#include <functional>
#include <vector>

class SqliteDatabase;
class SqliteStatement;

// Runs a library query against the store's index: the jobs whose title and description hold the words, then
// the segments of the jobs whose transcripts do: a job's segments that hold them all, or where none does, those
// that hold some; those holding the most first, then the best (bm25, then the newest job, then the earlier
// segment); and how many matches each job has.
class LibrarySearch {
public:
    // Where the words were found.
    enum class Place { segment, title, description };

    struct Hit {
        QString jobId;
        // Empty for a job's title or description.
        QString segmentId;
        // The segment's text, or its translation when only that holds the words found; the job's title, or
        // its description when only that holds them.
        QString text;
        // The found words in text, as (start, length) in UTF-16 units.
        QList<QPair<int, int>> marks;
        QString speaker;
        double start = 0;
        Place place = Place::segment;
    };

    explicit LibrarySearch(SqliteDatabase& database) : m_database(database) {}

    // Up to limit jobs matched by title or description, then up to limit segments.
    Result<QList<Hit>> firstPage(const LibraryQuery& query, int limit);
    // Matches per job id: its segments, and one for its title or description.
    Result<QHash<QString, int>> counts(const LibraryQuery& query);

private:
    // The matching segments' keys and scores, as a subquery with its bindings.
    struct Source {
        QString sql;
        QStringList bindings;
    };
    static Source source(const LibraryQuery& query);
    // The jobs whose title and description hold the words: key, score and both fields highlighted.
    static Source jobSource(const LibraryQuery& query);
    Result<QList<Hit>> jobPage(const LibraryQuery& query, int limit);
    Result<QList<Hit>> segmentPage(const LibraryQuery& query, int limit);

    struct Candidate {
        double score = 0;
        qint64 key = 0;
        // How many of the query's terms the segment lacks.
        int missing = 0;
    };
    // A matching segment with its job's key.
    struct Match {
        Candidate candidate;
        qint64 job = 0;
        // How many of the query's terms the segment holds.
        int held = 0;
    };
    // The segments found, as above, in the jobs whose segments hold every word; without withJobs, a
    // single term's matches are read without their job.
    Result<std::vector<Match>> segmentMatches(const LibraryQuery& query, bool withJobs);
    // Adds one term's matching segments to found, and returns the jobs that hold the term.
    Result<QSet<qint64>> addTermMatches(const LibraryQuery& term, QHash<qint64, Match>& found);
    // A candidate's row, with what the page is sorted by.
    struct Found {
        double score = 0;
        int missing = 0;
        qint64 created = 0;
        qint64 key = 0;
        QString translation;
        Hit hit;
    };
    // Keeps the limit best candidates and every one tied with the last of them, in no order.
    static void keepBest(std::vector<Candidate>& candidates, int limit);
    Result<QList<Found>> lookUp(const std::vector<Candidate>& candidates);
    // The page's text and translation with the words found between char(1) and char(2), by key.
    Result<QHash<qint64, QPair<QString, QString>>> highlight(const QList<Found>& page, const QString& word);
    static void mark(Hit& hit, const QPair<QString, QString>* highlighted, const QString& translation,
                     const LibraryQuery& query);

    Status eachRow(const Source& found, const QString& sql, const std::function<void(SqliteStatement&)>& take);

    SqliteDatabase& m_database;
};
