/*
 * Runs a parsed query against the full-text tables and returns a page of marked hits, or the
 * number of matches for each job. The static builders produce a subquery with its bindings, and
 * eachRow() sets it into a larger statement, binds the values and steps through the rows. Segments
 * take a longer path: scores are gathered term by term, cut to the best, and only then are rows
 * read, sorted and highlighted. The first error ends a call and is returned in place of a result.
 * Calls share the database connection and the temporary table in which a page is highlighted.
 */
#include "model/LibrarySearch.h"

#include "model/LibraryIndexSchema.h"
#include "model/SqliteDatabase.h"

#include <algorithm>
#include <optional>
#include <tuple>
#include <utility>

namespace {

// These must equal the char(1) and char(2) that the SQL below passes to highlight(), or the
// markers would stay in the text shown.
const QChar kOpen(0x1);
const QChar kClose(0x2);

// Takes the index's markers out of a highlighted text and keeps where they were.
QPair<QString, QList<QPair<int, int>>> unmark(const QString& highlighted)
{
    // Positions are taken from the text built so far, so they already leave the markers out: "a",
    // open, "bc", close, "d" gives "abcd" with the mark (1, 2).
    QString text;
    QList<QPair<int, int>> marks;
    int opened = -1;
    for (QChar character : highlighted) {
        if (character == kOpen) {
            opened = int(text.size());
        } else if (character == kClose && opened >= 0) {
            marks.append({opened, int(text.size()) - opened});
            opened = -1;
        } else {
            text += character;
        }
    }
    return {text, marks};
}

// Adds the unspaced terms' places to marks that may already hold the index's words. The search
// goes on after the end of each find, so "aa" is marked once in "aaa", at 0.
void markSubstrings(const QString& text, const LibraryQuery& query, QList<QPair<int, int>>& marks)
{
    for (const LibraryQuery::Term& term : query.terms()) {
        if (!term.unspaced)
            continue;
        for (qsizetype at = text.indexOf(term.text, 0, Qt::CaseInsensitive); at >= 0;
             at = text.indexOf(term.text, at + term.text.size(), Qt::CaseInsensitive))
            marks.append({int(at), int(term.text.size())});
    }
    // The finds were appended term by term, after the word marks; sorting puts them in the order
    // of the text.
    std::sort(marks.begin(), marks.end());
}

} // namespace

// Needs at least one term, since an empty query would leave WHERE without a condition; firstPage()
// and counts() return before that. Bindings are added in the order of their placeholders.
LibrarySearch::Source LibrarySearch::source(const LibraryQuery& query)
{
    Source found;
    QStringList unspaced;
    const QString trigram = query.trigramMatch();
    if (!trigram.isEmpty()) {
        unspaced << "SegmentTrigram MATCH ?";
        found.bindings << trigram;
    }
    for (const QString& term : query.shortUnspaced()) {
        // A trigram index cannot match fewer than three characters, so these terms are compared
        // with the columns themselves, one binding for each of the three.
        unspaced << "(instr(text, ?) OR instr(translation, ?) OR instr(speaker, ?))";
        found.bindings << term << term << term;
    }
    const QString word = query.wordMatch();
    if (word.isEmpty()) {
        // FTS5 offers bm25() only in a query with MATCH, so with short terms alone each row scores
        // 0 and the order is left to the later sort keys.
        found.sql = "SELECT rowid AS pk, " + QString(trigram.isEmpty() ? "0" : "bm25(SegmentTrigram)")
            + " AS score FROM SegmentTrigram WHERE " + unspaced.join(" AND ");
        return found;
    }
    found.sql = "SELECT rowid AS pk, bm25(SegmentSearch) AS score FROM SegmentSearch WHERE SegmentSearch MATCH ?";
    if (!unspaced.isEmpty())
        found.sql += " AND rowid IN (SELECT rowid FROM SegmentTrigram WHERE " + unspaced.join(" AND ") + ")";
    // The word placeholder stands before the subquery's, but its value is known last, so it goes
    // to the front of the list.
    found.bindings.prepend(word);
    return found;
}

// Words are matched by the index, unspaced text by a scan of the titles, which are few.
LibrarySearch::Source LibrarySearch::jobSource(const LibraryQuery& query)
{
    Source found;
    QStringList conditions;
    // Without a word there is no MATCH for bm25() and highlight() to work from, so the score is 0
    // and the fields come plain. Both forms keep the same four columns in the same order, as the
    // callers read them by position.
    QString columns = "0, title, description";
    const QString word = query.wordMatch();
    if (!word.isEmpty()) {
        conditions << "JobSearch MATCH ?";
        found.bindings << word;
        columns = "bm25(JobSearch), highlight(JobSearch, 0, char(1), char(2)), "
                  "highlight(JobSearch, 1, char(1), char(2))";
    }
    for (const LibraryQuery::Term& term : query.terms()) {
        if (!term.unspaced)
            continue;
        conditions << "(instr(title, ?) OR instr(description, ?))";
        found.bindings << term.text << term.text;
    }
    found.sql = "SELECT rowid AS pk, " + columns + " FROM JobSearch WHERE " + conditions.join(" AND ");
    return found;
}

// Each half has a limit of its own, so a limit of 20 can give 40 hits, with the jobs before the
// segments.
Result<QList<LibrarySearch::Hit>> LibrarySearch::firstPage(const LibraryQuery& query, int limit)
{
    if (query.isEmpty())
        return QList<Hit>{};
    Result<QList<Hit>> jobs = jobPage(query, limit);
    if (!jobs)
        return jobs;
    Result<QList<Hit>> segments = segmentPage(query, limit);
    if (!segments)
        return segments;
    return jobs.value() + segments.value();
}

// A title that holds the words is shown over a description that does too.
Result<QList<LibrarySearch::Hit>> LibrarySearch::jobPage(const LibraryQuery& query, int limit)
{
    QList<Hit> hits;
    // bm25() gives better matches lower numbers, hence the ascending score. Where the scores are
    // equal, as for a query of unspaced terms alone, the newest job comes first.
    const Status failed = eachRow(
        jobSource(query),
        QString("WITH hit(pk, score, title, description) AS (%1) SELECT j.id, hit.title, hit.description "
                "FROM hit JOIN TranscribeJob j ON j.pk = hit.pk ORDER BY hit.score, j.dateCreated DESC LIMIT ")
            + QString::number(limit),
        [&](SqliteStatement& row) {
            Hit hit{row.text(0), {}, {}, {}, {}, 0, Place::title};
            std::tie(hit.text, hit.marks) = unmark(row.text(1));
            markSubstrings(hit.text, query, hit.marks);
            // The description is looked at only when nothing is marked in the title. If it has no
            // mark either, the hit keeps the plain title.
            if (hit.marks.isEmpty()) {
                auto [description, marks] = unmark(row.text(2));
                markSubstrings(description, query, marks);
                if (!marks.isEmpty())
                    std::tie(hit.text, hit.marks, hit.place) = std::tuple(description, marks, Place::description);
            }
            hits.append(hit);
        });
    if (failed)
        return *failed;
    return hits;
}

// Every match's score is read without its row; only the best and those tied with the last of them are looked
// up and sorted, so a common word's or a short prefix's many matches cost little more than their scores.
Result<QList<LibrarySearch::Hit>> LibrarySearch::segmentPage(const LibraryQuery& query, int limit)
{
    Result<std::vector<Match>> matches = segmentMatches(query, false);
    if (!matches)
        return matches.error();
    std::vector<Candidate> candidates;
    candidates.reserve(matches.value().size());
    for (const Match& match : matches.value())
        candidates.push_back(match.candidate);
    keepBest(candidates, limit);
    Result<QList<Found>> found = lookUp(candidates);
    if (!found)
        return found.error();
    QList<Found>& rows = found.value();
    std::sort(rows.begin(), rows.end(), [](const Found& one, const Found& other) {
        // Fewer missing terms come first, then the lower score. The creation dates are swapped
        // between the two sides, which makes the newer job come first; the start time then sorts
        // ascending.
        return std::tie(one.missing, one.score, other.created, one.hit.start)
            < std::tie(other.missing, other.score, one.created, other.hit.start);
    });
    // Ties may have left more than limit rows, so the cut comes after the sort, and before
    // highlighting, which then handles just the page.
    rows = rows.mid(0, limit);
    // Any one word is enough here, because a row on the page may hold only some of them; asking
    // for all would leave such a row unmarked.
    Result<QHash<qint64, QPair<QString, QString>>> marked = highlight(rows, query.anyWordMatch());
    if (!marked)
        return marked.error();
    QList<Hit> hits;
    for (Found& row : rows) {
        const auto highlighted = marked.value().constFind(row.key);
        // A row is absent from the result when it holds none of the words, for instance when an
        // unspaced term found it, or when the query has no words.
        mark(row.hit, highlighted == marked.value().cend() ? nullptr : &highlighted.value(), row.translation, query);
        hits.append(row.hit);
    }
    return hits;
}

// Each term is looked up on its own, and a job stays in while every term so far is somewhere in it. A job
// with segments that hold every word is found by those; one whose words are spread over its segments, by each
// segment holding some. A segment's score is the sum of its terms' scores, as bm25 sums them over phrases.
Result<std::vector<LibrarySearch::Match>> LibrarySearch::segmentMatches(const LibraryQuery& query, bool withJobs)
{
    std::vector<Match> matches;
    const QList<LibraryQuery> terms = query.eachTerm();
    // With one term each match is complete, so nothing is missing and no join is needed. The job
    // key stays 0, so a caller that reads it must pass withJobs.
    if (terms.size() == 1 && !withJobs) {
        if (Status failed = eachRow(source(query), "%1", [&](SqliteStatement& row) {
                matches.push_back({{row.real(1), row.integer(0)}, 0, 1});
            }))
            return *failed;
        return matches;
    }
    QHash<qint64, Match> found;
    std::optional<QSet<qint64>> jobs;
    for (const LibraryQuery& term : terms) {
        Result<QSet<qint64>> holding = addTermMatches(term, found);
        if (!holding)
            return holding.error();
        // The first term sets the jobs and each later one narrows them. Once none is left no
        // further term can bring one back, so the search ends with no matches.
        jobs = jobs ? jobs->intersect(holding.value()) : holding.value();
        if (jobs->isEmpty())
            return matches;
    }
    // All of a job's segments must be seen before its partial ones can be judged, hence two
    // passes.
    QSet<qint64> whole;
    for (Match& match : found) {
        match.candidate.missing = int(terms.size()) - match.held;
        if (match.candidate.missing == 0)
            whole.insert(match.job);
    }
    // For terms A and B, let job 1 have a segment with both and one with A, job 2 have A and B in
    // separate segments, and job 3 have only A. Job 1 gives its full segment, job 2 gives both
    // with one term missing, and job 3 gives none.
    for (const Match& match : std::as_const(found))
        if (jobs && jobs->contains(match.job) && (match.candidate.missing == 0 || !whole.contains(match.job)))
            matches.push_back(match);
    return matches;
}

Result<QSet<qint64>> LibrarySearch::addTermMatches(const LibraryQuery& term, QHash<qint64, Match>& found)
{
    QSet<qint64> jobs;
    const Status failed = eachRow(
        source(term), "WITH hit AS (%1) SELECT hit.pk, hit.score, s.job FROM hit JOIN TranscribeSegment s ON s.pk = hit.pk",
        [&](SqliteStatement& row) {
            const qint64 key = row.integer(0);
            // The first term to reach a segment creates a zeroed entry and later terms add to it.
            // A term yields a segment at most once, so held counts terms; passing the same term
            // twice would count it double.
            Match& match = found[key];
            match.candidate.key = key;
            match.candidate.score += row.real(1);
            match.job = row.integer(2);
            ++match.held;
            jobs.insert(match.job);
        });
    if (failed)
        return *failed;
    return jobs;
}

void LibrarySearch::keepBest(std::vector<Candidate>& candidates, int limit)
{
    // The selection below needs a position of limit - 1, which exists only from 1 up.
    if (limit < 1)
        candidates.clear();
    if (candidates.size() <= size_t(std::max(limit, 0)))
        return;
    auto rank = [](const Candidate& candidate) { return std::pair(candidate.missing, candidate.score); };
    // This puts the limit-th best in its sorted place, with none worse before it and none better
    // after it, without sorting the rest.
    std::nth_element(candidates.begin(), candidates.begin() + limit - 1, candidates.end(),
                     [&rank](const Candidate& one, const Candidate& other) { return rank(one) < rank(other); });
    const auto last = rank(candidates[size_t(limit) - 1]);
    // With a limit of 2 and scores -5, -3, -3, -1, the last is -3, so three stay and -1 goes. Ties
    // are kept because the date and start time that decide between them are not read yet.
    candidates.erase(std::remove_if(candidates.begin() + limit, candidates.end(),
                                    [&](const Candidate& candidate) { return rank(candidate) > last; }),
                     candidates.end());
}

// A segment deleted since its score was read is left out.
Result<QList<LibrarySearch::Found>> LibrarySearch::lookUp(const std::vector<Candidate>& candidates)
{
    Result<SqliteStatement*> prepared = m_database.prepared(
        "SELECT j.id, s.id, s.text, coalesce(s.translatedText, ''), coalesce(p.name, ''), s.start, j.dateCreated "
        "FROM TranscribeSegment s JOIN TranscribeJob j ON j.pk = s.job LEFT JOIN SegmentSpeaker p ON p.pk = s.speaker "
        "WHERE s.pk = ?");
    if (!prepared)
        return prepared.error();
    SqliteStatement& row = *prepared.value();
    QList<Found> found;
    for (const Candidate& candidate : candidates) {
        // One statement serves every key. SQLite refuses new bindings on a statement still in
        // mid-run, so it is reset after each row, and the columns are read before that.
        row.bindInteger(1, candidate.key);
        Result<bool> stepped = row.step();
        if (!stepped) {
            row.reset();
            return stepped.error();
        }
        if (stepped.value())
            found.append({candidate.score, candidate.missing, row.integer(6), candidate.key, row.text(3),
                          Hit{row.text(0), row.text(1), row.text(2), {}, row.text(4), row.real(5)}});
        row.reset();
    }
    return found;
}

// The page's rows are copied into a small index of their own and highlighted there: highlighting in the
// library's index would expand a prefix over every word of the library once for each row.
Result<QHash<qint64, QPair<QString, QString>>> LibrarySearch::highlight(const QList<Found>& page, const QString& word)
{
    QHash<qint64, QPair<QString, QString>> marked;
    if (word.isEmpty() || page.isEmpty())
        return marked;
    // The table outlives the call on this connection, so the previous page is deleted first; its
    // rows would otherwise match again and its keys could collide. Sharing the library's tokenizer
    // makes words split the same way here.
    if (Status failed = m_database.execute(
            QString("CREATE VIRTUAL TABLE IF NOT EXISTS temp.LibraryPage USING fts5(text, translation, speaker, "
                    "tokenize = '%1'); DELETE FROM temp.LibraryPage;")
                .arg(QLatin1String(LibraryIndexSchema::wordTokenizer))))
        return *failed;
    Result<SqliteStatement*> insert =
        m_database.prepared("INSERT INTO temp.LibraryPage(rowid, text, translation, speaker) VALUES (?, ?, ?, ?)");
    if (!insert)
        return insert.error();
    for (const Found& row : page) {
        // The segment's key serves as the rowid, which leads each highlighted row back to its hit.
        insert.value()->bindInteger(1, row.key);
        insert.value()->bindText(2, row.hit.text);
        insert.value()->bindText(3, row.translation);
        // The speaker's name is indexed but not highlighted: a row that matches by name alone
        // comes back with no marks in either text.
        insert.value()->bindText(4, row.hit.speaker);
        if (Status failed = insert.value()->run())
            return *failed;
    }
    const Status failed = eachRow(Source{"SELECT rowid, highlight(LibraryPage, 0, char(1), char(2)), "
                                         "highlight(LibraryPage, 1, char(1), char(2)) FROM temp.LibraryPage "
                                         "WHERE LibraryPage MATCH ?",
                                         {word}},
                                  "%1", [&](SqliteStatement& row) {
                                      marked.insert(row.integer(0), {row.text(1), row.text(2)});
                                  });
    if (failed)
        return *failed;
    return marked;
}

// The words found are marked in the text, or in the translation when only it holds them.
void LibrarySearch::mark(Hit& hit, const QPair<QString, QString>* highlighted, const QString& translation,
                         const LibraryQuery& query)
{
    QString text = hit.text;
    if (highlighted) {
        std::tie(text, hit.marks) = unmark(highlighted->first);
        auto translated = unmark(highlighted->second);
        // From here on text and marks belong together: once the translation is chosen, unspaced
        // terms are marked in it too, as positions from one text mean nothing in the other.
        if (hit.marks.isEmpty() && !translated.second.isEmpty())
            std::tie(text, hit.marks) = translated;
    }
    markSubstrings(text, query, hit.marks);
    // Nothing is marked so far, so the unspaced terms are tried in the translation. When that
    // fails too, as for a match on the speaker's name, the segment's own text is shown without
    // marks.
    if (hit.marks.isEmpty()) {
        QList<QPair<int, int>> translated;
        markSubstrings(translation, query, translated);
        if (!translated.isEmpty())
            std::tie(text, hit.marks) = std::pair(translation, translated);
    }
    hit.text = text;
}

Result<QHash<QString, int>> LibrarySearch::counts(const LibraryQuery& query)
{
    QHash<QString, int> perJob;
    if (query.isEmpty())
        return perJob;
    // Jobs are needed for the tally, even for a single term.
    Result<std::vector<Match>> matches = segmentMatches(query, true);
    if (!matches)
        return matches.error();
    QHash<qint64, int> perKey;
    for (const Match& match : matches.value())
        ++perKey[match.job];
    Result<SqliteStatement*> prepared = m_database.prepared("SELECT id FROM TranscribeJob WHERE pk = ?");
    if (!prepared)
        return prepared.error();
    SqliteStatement& lookUpId = *prepared.value();
    // Ids are read once per job, not per segment. A job that no longer has a row is left out.
    for (auto job = perKey.cbegin(); job != perKey.cend(); ++job) {
        lookUpId.bindInteger(1, job.key());
        Result<bool> stepped = lookUpId.step();
        if (stepped && stepped.value())
            perJob.insert(lookUpId.text(0), job.value());
        lookUpId.reset();
        if (!stepped)
            return stepped.error();
    }
    // A match in the title or description adds one, however many words it holds: three segments
    // and a title give 4. A job with no matching segment starts from 0 here.
    const Status jobsFailed = eachRow(jobSource(query),
                                      "WITH hit(pk) AS (SELECT pk FROM (%1)) SELECT j.id FROM hit "
                                      "JOIN TranscribeJob j ON j.pk = hit.pk",
                                      [&](SqliteStatement& row) { ++perJob[row.text(0)]; });
    if (jobsFailed)
        return *jobsFailed;
    return perJob;
}

// Runs a query over the matching segments ("%1" in sql stands for them) and hands each row on.
Status LibrarySearch::eachRow(const Source& found, const QString& sql,
                              const std::function<void(SqliteStatement&)>& take)
{
    // The subquery's text is made of fixed pieces, while the typed terms travel in the bindings.
    // The surrounding sql must have no placeholder of its own, as the bindings are numbered from
    // the first one.
    Result<SqliteStatement*> prepared = m_database.prepared(sql.arg(found.sql));
    if (!prepared)
        return prepared.error();
    SqliteStatement& statement = *prepared.value();
    for (int index = 0; index < found.bindings.size(); ++index)
        statement.bindText(index + 1, found.bindings[index]);
    for (;;) {
        Result<bool> row = statement.step();
        if (!row)
            return row.error();
        if (!row.value())
            break;
        // The callback must copy what it needs, since the next step replaces the row.
        take(statement);
    }
    statement.reset();
    return std::nullopt;
}
