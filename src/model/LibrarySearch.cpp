#include "model/LibrarySearch.h"

#include "model/SqliteDatabase.h"

#include <algorithm>

namespace {

const QChar kOpen(0x1);
const QChar kClose(0x2);

// Takes the index's markers out of a highlighted text and keeps where they were.
QPair<QString, QList<QPair<int, int>>> unmark(const QString& highlighted)
{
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

void markSubstrings(const QString& text, const LibraryQuery& query, QList<QPair<int, int>>& marks)
{
    for (const LibraryQuery::Term& term : query.terms()) {
        if (!term.unspaced)
            continue;
        for (qsizetype at = text.indexOf(term.text, 0, Qt::CaseInsensitive); at >= 0;
             at = text.indexOf(term.text, at + term.text.size(), Qt::CaseInsensitive))
            marks.append({int(at), int(term.text.size())});
    }
    std::sort(marks.begin(), marks.end());
}

} // namespace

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
        unspaced << "(instr(text, ?) OR instr(translation, ?) OR instr(speaker, ?))";
        found.bindings << term << term << term;
    }
    const QString word = query.wordMatch();
    if (word.isEmpty()) {
        found.sql = "SELECT rowid AS pk, " + QString(trigram.isEmpty() ? "0" : "bm25(SegmentTrigram)")
            + " AS score FROM SegmentTrigram WHERE " + unspaced.join(" AND ");
        return found;
    }
    found.sql = "SELECT rowid AS pk, bm25(SegmentSearch) AS score FROM SegmentSearch WHERE SegmentSearch MATCH ?";
    if (!unspaced.isEmpty())
        found.sql += " AND rowid IN (SELECT rowid FROM SegmentTrigram WHERE " + unspaced.join(" AND ") + ")";
    found.bindings.prepend(word);
    return found;
}

Result<QList<LibrarySearch::Hit>> LibrarySearch::firstPage(const LibraryQuery& query, int limit)
{
    if (query.isEmpty())
        return QList<Hit>{};
    QList<Hit> hits;
    QList<QPair<qint64, QString>> translations;
    const Status failed = eachRow(
        source(query),
        QString("WITH hit AS (%1) SELECT hit.pk, j.id, s.id, s.text, coalesce(s.translatedText, ''), "
                "coalesce(p.name, ''), s.start FROM hit JOIN TranscribeSegment s ON s.pk = hit.pk "
                "JOIN TranscribeJob j ON j.pk = s.job LEFT JOIN SegmentSpeaker p ON p.pk = s.speaker "
                "ORDER BY hit.score, j.dateCreated DESC, s.start LIMIT ")
            + QString::number(limit),
        [&](SqliteStatement& row) {
            translations.append({row.integer(0), row.text(4)});
            hits.append({row.text(1), row.text(2), row.text(3), {}, row.text(5), row.real(6)});
        });
    if (failed)
        return *failed;
    for (int index = 0; index < hits.size(); ++index)
        if (Status unmarked = mark(hits[index], translations[index].first, translations[index].second, query))
            return *unmarked;
    return hits;
}

// Highlighting only the page's rows keeps a common word's thousands of matches from being marked up.
// The words found are marked in the text, or in the translation when only it holds them.
Status LibrarySearch::mark(Hit& hit, qint64 key, const QString& translation, const LibraryQuery& query)
{
    QString text = hit.text;
    const QString word = query.wordMatch();
    if (!word.isEmpty()) {
        Result<SqliteStatement*> prepared = m_database.prepared(
            "SELECT highlight(SegmentSearch, 0, char(1), char(2)), highlight(SegmentSearch, 1, char(1), char(2)) "
            "FROM SegmentSearch WHERE SegmentSearch MATCH ? AND rowid = ?");
        if (!prepared)
            return prepared.error();
        SqliteStatement& statement = *prepared.value();
        statement.bindText(1, word);
        statement.bindInteger(2, key);
        Result<bool> row = statement.step();
        if (!row)
            return row.error();
        if (row.value()) {
            std::tie(text, hit.marks) = unmark(statement.text(0));
            auto translated = unmark(statement.text(1));
            if (hit.marks.isEmpty() && !translated.second.isEmpty())
                std::tie(text, hit.marks) = translated;
        }
        statement.reset();
    }
    markSubstrings(text, query, hit.marks);
    if (hit.marks.isEmpty()) {
        QList<QPair<int, int>> translated;
        markSubstrings(translation, query, translated);
        if (!translated.isEmpty())
            std::tie(text, hit.marks) = std::pair(translation, translated);
    }
    hit.text = text;
    return std::nullopt;
}

Result<QHash<QString, int>> LibrarySearch::counts(const LibraryQuery& query)
{
    QHash<QString, int> perJob;
    if (query.isEmpty())
        return perJob;
    const Status failed = eachRow(source(query),
                                  "WITH hit AS (%1) SELECT j.id, count(*) FROM hit JOIN TranscribeSegment s "
                                  "ON s.pk = hit.pk JOIN TranscribeJob j ON j.pk = s.job GROUP BY j.pk",
                                  [&](SqliteStatement& row) { perJob.insert(row.text(0), int(row.integer(1))); });
    if (failed)
        return *failed;
    return perJob;
}

// Runs a query over the matching segments ("%1" in sql stands for them) and hands each row on.
Status LibrarySearch::eachRow(const Source& found, const QString& sql,
                              const std::function<void(SqliteStatement&)>& take)
{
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
        take(statement);
    }
    statement.reset();
    return std::nullopt;
}
