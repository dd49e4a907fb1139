// Times library search on a generated library: building the index over a store that had none, its size, a
// word's, a phrase's and a prefix's first page of results, and an edited segment saved with its index update.
// Each query is timed in paired, alternating runs beside a plain scan of the same store that finds the same
// segments (first page, newest job first), the floor the index has to beat: a LIKE, then the words between word
// boundaries, as the index matches whole words and prefixes of words. Before timing, both sides count every
// query's matches and the bench stops if they differ, and each timed pair's first pages must hold as many
// segments. The index folds accents ("pelat" finds "pélat") and the scan does not, so the searched words are
// those no other word of the library folds into. The edit is timed beside the same save with the index's
// triggers absent.
// The library (by default 2,000 jobs of one hour: ~830 segments of ~12 words each, with their word rows, in
// English, French and Spanish sentences) is made once under build/bench-data and kept for later runs. It takes
// about 2 MB a job with its index (2,000 jobs: 4.0 GB and 16 minutes in all on a loaded 8-core machine; 5,000:
// 10 GB and 35 minutes), so 20,000 jobs (about 200 million words) need about 40 GB; a library the disk cannot
// hold is refused before anything is written.
// Usage: library_search_bench [--jobs N]. Goals: word p95 <= 30 ms, phrase and prefix p95 <= 100 ms,
// edit+index p95 <= 2 ms, index <= 60% of the store without it.
#include "model/LibraryIndexSchema.h"
#include "model/LibrarySearch.h"
#include "model/ModelContext.h"
#include "model/SqliteDatabase.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"

#include "PairedTimer.h"
#include "StoreBenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMultiMap>
#include <QRandomGenerator>
#include <QStorageInfo>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

const QString kFolder = QStringLiteral(SCRIVORA_BENCH_DATA_DIR);
constexpr int kSegmentsPerJob = 830;
constexpr int kVocabulary = 20'000;
// The store of one job with its word rows and its share of the index, measured at 2,000 and 5,000 jobs.
constexpr qint64 kBytesPerJob = 2'100'000;

struct Language {
    QStringList common;
    QStringList onsets;
    QStringList vowels;
    QStringList codas;
};

const Language kLanguages[] = {
    {{"the", "of", "and", "to", "a", "in", "is", "that", "we", "it", "for", "was", "on", "are", "this", "with",
      "they", "have", "be", "at", "so", "not", "what", "but", "you", "think", "know", "really", "about", "people"},
     {"b", "br", "c", "ch", "d", "f", "g", "gr", "h", "l", "m", "n", "p", "pr", "r", "s", "st", "t", "th", "tr", "w"},
     {"a", "e", "i", "o", "u", "ea", "ee", "ou", "ai", "oo"},
     {"", "", "n", "r", "t", "s", "ng", "ck", "ld", "nt", "st", "ll"}},
    {{"le", "la", "les", "de", "des", "et", "est", "que", "nous", "il", "pour", "dans", "une", "un", "pas", "sur",
      "avec", "très", "été", "déjà", "où", "ça", "à", "mais", "vous", "on", "plus", "ce", "qui", "leur"},
     {"b", "c", "ch", "d", "f", "g", "j", "l", "m", "n", "p", "qu", "r", "s", "t", "v", "tr", "pl", "gr"},
     {"a", "é", "è", "e", "i", "o", "ou", "au", "eau", "ê", "â", "oi", "ai"},
     {"", "", "r", "s", "t", "n", "ç", "x", "l", "nt"}},
    {{"el", "la", "los", "las", "de", "y", "que", "en", "un", "una", "es", "por", "con", "para", "no", "se", "más",
      "también", "está", "qué", "cómo", "años", "muy", "pero", "sí", "lo", "nos", "su", "hay", "así"},
     {"b", "c", "ch", "d", "f", "g", "j", "l", "ll", "m", "n", "ñ", "p", "r", "rr", "s", "t", "v", "z", "tr", "pl"},
     {"a", "e", "i", "o", "u", "á", "é", "í", "ó", "ú", "ia", "ue", "io"},
     {"", "", "n", "s", "r", "l", "z", "d"}},
};

// A language's words by rank: its common words, then made-up words of two to four syllables.
QStringList vocabulary(const Language& language, QRandomGenerator& random)
{
    QStringList words = language.common;
    QSet<QString> seen(words.begin(), words.end());
    auto pick = [&random](const QStringList& list) { return list[int(random.bounded(qsizetype(list.size())))]; };
    while (words.size() < kVocabulary) {
        QString word;
        const int syllables = 2 + int(random.bounded(3));
        for (int syllable = 0; syllable < syllables; ++syllable)
            word += pick(language.onsets) + pick(language.vowels);
        word += pick(language.codas);
        if (!seen.contains(word)) {
            seen.insert(word);
            words << word;
        }
    }
    return words;
}

// Zipf's law over the ranks, as in running speech.
class ZipfPicker {
public:
    explicit ZipfPicker(int ranks)
    {
        double total = 0;
        for (int rank = 1; rank <= ranks; ++rank)
            m_cumulative.push_back(total += 1.0 / rank);
        for (double& value : m_cumulative)
            value /= total;
    }
    int pick(QRandomGenerator& random) const
    {
        return int(std::lower_bound(m_cumulative.begin(), m_cumulative.end(), random.generateDouble())
                   - m_cumulative.begin());
    }

private:
    std::vector<double> m_cumulative;
};

struct Library {
    QList<QStringList> vocabularies;
    ZipfPicker zipf{kVocabulary};
};

QString numberedId(qint64 number)
{
    return QString("00000000-0000-4000-8000-%1").arg(number, 12, 10, QChar('0'));
}

Status check(Status status)
{
    if (status) {
        std::fprintf(stderr, "%s\n", qPrintable(status->description));
        std::exit(1);
    }
    return status;
}

SqliteStatement& statement(SqliteDatabase& database, const QString& sql)
{
    Result<SqliteStatement*> prepared = database.prepared(sql);
    check(prepared ? Status() : Status(prepared.error()));
    return *prepared.value();
}

void runRow(SqliteStatement& row)
{
    check(row.run());
    row.reset();
}

// Rows go straight through SQL with statements prepared once: the context's objects for millions of rows would
// not fit in memory. A commit every 100 jobs keeps the write-ahead log small, so the disk never holds the
// library twice.
void fillLibrary(SqliteDatabase& database, const Library& library, int jobs)
{
    QRandomGenerator random(7);
    qint64 segment = 0;
    qint64 word = 0;
    check(database.execute("PRAGMA cache_size = -1000000; PRAGMA synchronous = OFF; BEGIN"));
    SqliteStatement& jobRow = statement(
        database,
        "INSERT INTO TranscribeJob (pk, id, type, model, processMode, jobStatus, title, urlStr, displayMode, fontSize,"
        " showTimestamps, translateEngine, showTranslate, showVideoSubtitle, autoScroll, dateCreated, dateUpdated,"
        " showSpeakers, showMilliseconds, showFavOnly, notes, duration) VALUES (?, ?, 'audio', 'base', 'segments',"
        " 'completed', ?, ?, 'segments', 14, 1, 'apple', 0, 1, 1, ?, ?, 0, 0, 0, '', 3600)");
    SqliteStatement& segmentRow = statement(database,
                                            "INSERT INTO TranscribeSegment (pk, id, job, position, text, start, \"end\","
                                            " duration, favorite, originalText) VALUES (?, ?, ?, ?, ?, ?, ?, 4.3, 0, ?)");
    SqliteStatement& wordRow = statement(database,
                                         "INSERT INTO TranscribeWord (pk, id, segment, word, start, \"end\","
                                         " probability, position) VALUES (?, ?, ?, ?, ?, ?, 0.9, ?)");
    for (qint64 job = 1; job <= jobs; ++job) {
        const QStringList& words = library.vocabularies[int(job % 3)];
        const qint64 created = 1'700'000'000'000 + job * 3'600'000;
        const QString title = QString("Meeting %1").arg(job);
        jobRow.bindInteger(1, job);
        jobRow.bindText(2, numberedId(job));
        jobRow.bindText(3, title);
        jobRow.bindText(4, "/home/user/Recordings/" + title + ".m4a");
        jobRow.bindInteger(5, created);
        jobRow.bindInteger(6, created);
        runRow(jobRow);
        for (int position = 0; position < kSegmentsPerJob; ++position) {
            const int count = 6 + int(random.bounded(13));
            QStringList sentence;
            for (int index = 0; index < count; ++index)
                sentence << words[library.zipf.pick(random)];
            sentence[0][0] = sentence[0][0].toUpper();
            const QString text = sentence.join(' ') + '.';
            const double start = position * 4.3;
            segmentRow.bindInteger(1, ++segment);
            segmentRow.bindText(2, numberedId(segment));
            segmentRow.bindInteger(3, job);
            segmentRow.bindInteger(4, position);
            segmentRow.bindText(5, text);
            segmentRow.bindReal(6, start);
            segmentRow.bindReal(7, start + 4.3);
            segmentRow.bindText(8, text);
            runRow(segmentRow);
            for (int index = 0; index < count; ++index) {
                const double wordStart = start + index * 4.3 / count;
                wordRow.bindInteger(1, ++word);
                wordRow.bindText(2, numberedId(word));
                wordRow.bindInteger(3, segment);
                wordRow.bindText(4, " " + sentence[index]);
                wordRow.bindReal(5, wordStart);
                wordRow.bindReal(6, wordStart + 4.3 / count);
                wordRow.bindInteger(7, index);
                runRow(wordRow);
            }
        }
        if (job % 100 == 0) {
            check(database.execute("COMMIT; PRAGMA wal_checkpoint(TRUNCATE); BEGIN"));
            std::fprintf(stderr, "  %lld jobs\n", job);
        }
    }
    check(database.execute("COMMIT; PRAGMA wal_checkpoint(TRUNCATE)"));
}

qint64 usedBytes(SqliteDatabase& database)
{
    database.execute("PRAGMA wal_checkpoint(TRUNCATE)");
    auto pages = database.queryText("SELECT (SELECT page_count FROM pragma_page_count) - "
                                    "(SELECT freelist_count FROM pragma_freelist_count)");
    auto size = database.queryText("PRAGMA page_size");
    return pages.value().value_or("0").toLongLong() * size.value().value_or("0").toLongLong();
}

// What a store from before the index looks like: its rows, no index.
void dropIndex(SqliteDatabase& database)
{
    check(LibraryIndexSchema::uninstall(database));
}

QString ensureLibrary(const Library& library, int jobs)
{
    const QString path = kFolder + QString("/library-%1-jobs.store").arg(jobs);
    if (QFileInfo::exists(path))
        return path;
    QDir().mkpath(kFolder);
    const qint64 needed = qint64(jobs) * kBytesPerJob;
    if (const qint64 free = QStorageInfo(kFolder).bytesAvailable(); free < needed) {
        std::fprintf(stderr, "a library of %d jobs needs about %.1f GB and %s has %.1f GB free\n", jobs,
                     double(needed) / 1e9, qPrintable(kFolder), double(free) / 1e9);
        std::exit(1);
    }
    const QString building = path + ".building";
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(building + suffix);
    std::fprintf(stderr, "Making %s once...\n", qPrintable(path));
    StoreBenchSupport::openStore(building).reset();
    auto database = SqliteDatabase::open(building);
    check(database ? Status() : Status(database.error()));
    dropIndex(*database.value());
    fillLibrary(*database.value(), library, jobs);
    database.value().reset();
    QFile::rename(building, path);
    return path;
}

double percentile(std::vector<double> values, double share)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(std::ceil(share * double(values.size()))) - 1)];
}

struct Figures {
    std::vector<double> ours;
    std::vector<double> floor;
};

// One typed search and what it means for the scan: each term a word, a phrase or a prefix, every term required.
struct Search {
    struct Term {
        QString text;
        bool prefix = false;
    };
    QString typed;
    QList<Term> terms;
};

// The scan's test that a segment holds a term as whole words, as the index matches it: a LIKE over the text
// (cheap, and true of every segment that holds the term) and then the term between word boundaries, the text's
// full stop made a space; LIKE folds ASCII letters only, so a sentence's capitalised first word is also tried.
QString scanCondition()
{
    const QString spaced = "(' ' || replace(s.text, '.', ' '))";
    return "(s.text LIKE ? AND (" + spaced + " LIKE ? OR " + spaced + " LIKE ?))";
}

QStringList scanBindings(const Search::Term& term)
{
    const QString capitalised = term.text.left(1).toUpper() + term.text.mid(1);
    const QString after = term.prefix ? "%" : " %";
    return {"%" + term.text.mid(1) + "%", "% " + term.text + after, "% " + capitalised + after};
}

QString scanConditions(const Search& search, QStringList& bindings)
{
    QStringList conditions;
    for (const Search::Term& term : search.terms) {
        conditions << scanCondition();
        bindings += scanBindings(term);
    }
    return conditions.join(" AND ");
}

// The scan: segments holding every term, newest job first, the first page.
int scanFloor(SqliteDatabase& database, const Search& search)
{
    QStringList bindings;
    const QString where = scanConditions(search, bindings);
    auto statement = database.prepared("SELECT s.id, s.text FROM TranscribeSegment s JOIN TranscribeJob j ON j.pk = s.job "
                                       "WHERE " + where + " ORDER BY j.dateCreated DESC LIMIT 50");
    check(statement ? Status() : Status(statement.error()));
    for (int index = 0; index < bindings.size(); ++index)
        statement.value()->bindText(index + 1, bindings[index]);
    int rows = 0;
    while (statement.value()->step().value())
        ++rows;
    statement.value()->reset();
    return rows;
}

// How many segments the scan finds for each search, all counted in one pass over the store.
std::vector<qint64> scanCounts(SqliteDatabase& database, const QList<Search>& searches)
{
    QStringList sums;
    QStringList bindings;
    for (const Search& search : searches)
        sums << "sum(" + scanConditions(search, bindings) + ")";
    auto statement = database.prepared("SELECT " + sums.join(", ") + " FROM TranscribeSegment s");
    check(statement ? Status() : Status(statement.error()));
    for (int index = 0; index < bindings.size(); ++index)
        statement.value()->bindText(index + 1, bindings[index]);
    std::vector<qint64> counts;
    if (statement.value()->step().value())
        for (int index = 0; index < searches.size(); ++index)
            counts.push_back(statement.value()->integer(index));
    statement.value()->reset();
    return counts;
}

qint64 indexCount(LibrarySearch& search, const LibraryQuery& query)
{
    auto perJob = search.counts(query);
    check(perJob ? Status() : Status(perJob.error()));
    qint64 total = 0;
    for (int count : perJob.value())
        total += count;
    return total;
}

int segmentHits(const QList<LibrarySearch::Hit>& hits)
{
    return int(std::count_if(hits.begin(), hits.end(),
                             [](const LibrarySearch::Hit& hit) { return hit.place == LibrarySearch::Place::segment; }));
}

// Both sides must find as many segments: an index that finds nothing, or a scan that finds other rows, would
// make the figures meaningless, so the bench stops.
void checkCounts(SqliteDatabase& database, const QList<Search>& searches)
{
    LibrarySearch search(database);
    const std::vector<qint64> scanned = scanCounts(database, searches);
    for (int index = 0; index < searches.size(); ++index) {
        const qint64 indexed = indexCount(search, LibraryQuery::parse(searches[index].typed));
        if (size_t(index) >= scanned.size() || indexed != scanned[size_t(index)]) {
            std::fprintf(stderr, "the sides disagree on %s: the index finds %lld segments, the scan %lld\n",
                         qPrintable(searches[index].typed), indexed,
                         size_t(index) < scanned.size() ? scanned[size_t(index)] : -1LL);
            std::exit(1);
        }
    }
}

Figures timeQueries(SqliteDatabase& database, const QList<Search>& searches)
{
    checkCounts(database, searches);
    Figures figures;
    LibrarySearch search(database);
    for (int index = 0; index < searches.size(); ++index) {
        const LibraryQuery query = LibraryQuery::parse(searches[index].typed);
        double ours = 0;
        double floor = 0;
        int ourRows = 0;
        int scanRows = 0;
        PairedTimer::alternate(
            index,
            [&] {
                ours = PairedTimer::seconds([&] {
                    auto hits = search.firstPage(query, 50);
                    check(hits ? Status() : Status(hits.error()));
                    ourRows = segmentHits(hits.value());
                });
            },
            [&] { floor = PairedTimer::seconds([&] { scanRows = scanFloor(database, searches[index]); }); });
        if (ourRows != scanRows) {
            std::fprintf(stderr, "the first pages of %s differ: the index shows %d segments, the scan %d\n",
                         qPrintable(searches[index].typed), ourRows, scanRows);
            std::exit(1);
        }
        figures.ours.push_back(ours * 1e3);
        figures.floor.push_back(floor * 1e3);
    }
    return figures;
}

// A word as the index compares it: lower case, accents taken off.
QString folded(const QString& word)
{
    QString bare;
    for (const QChar character : word.normalized(QString::NormalizationForm_D))
        if (character.category() != QChar::Mark_NonSpacing)
            bare += character;
    return bare.toLower();
}

// The index takes "pelat" for "pélat" as well; the scan does not, so a search is made only of words (or a
// prefix) that no other word of the library folds into.
class FoldedWords {
public:
    explicit FoldedWords(const Library& library)
    {
        for (const QStringList& words : library.vocabularies)
            for (const QString& word : words)
                m_words.insert(folded(word), word.toLower());
    }
    bool unambiguous(const QString& word) const
    {
        const QList<QString> same = m_words.values(folded(word));
        return std::all_of(same.begin(), same.end(), [&](const QString& other) { return other == word.toLower(); });
    }
    bool unambiguousPrefix(const QString& prefix) const
    {
        const QString key = folded(prefix);
        for (auto at = m_words.lowerBound(key); at != m_words.end() && at.key().startsWith(key); ++at)
            if (!at.value().startsWith(prefix.toLower()))
                return false;
        return true;
    }

private:
    QMultiMap<QString, QString> m_words;
};

// What people look for: any word of the vocabulary but the function words, each as likely as the next.
QString searchedWord(const Library& library, QRandomGenerator& random, int language)
{
    const QStringList& words = library.vocabularies[language];
    const int common = int(kLanguages[language].common.size());
    return words[common + int(random.bounded(qsizetype(words.size() - common)))];
}

QList<Search> wordQueries(const Library& library, const FoldedWords& fold, QRandomGenerator& random, int count)
{
    QList<Search> queries;
    while (queries.size() < count) {
        const QString word = searchedWord(library, random, int(queries.size() % 3));
        if (fold.unambiguous(word))
            queries.append({word, {{word, false}}});
    }
    return queries;
}

QList<Search> phraseQueries(SqliteDatabase& database, const FoldedWords& fold, QRandomGenerator& random, int count)
{
    QList<Search> queries;
    auto top = database.queryText("SELECT max(pk) FROM TranscribeSegment");
    while (queries.size() < count) {
        auto text = database.queryText(
            QString("SELECT text FROM TranscribeSegment WHERE pk = %1").arg(1 + random.bounded(top.value()->toLongLong())));
        const QStringList words = text.value()->chopped(1).toLower().split(' ');
        const int at = int(random.bounded(qsizetype(words.size() - 1)));
        if (!fold.unambiguous(words[at]) || !fold.unambiguous(words[at + 1]))
            continue;
        const QString phrase = words[at] + " " + words[at + 1];
        queries.append({"\"" + phrase + "\"", {{phrase, false}}});
    }
    return queries;
}

QList<Search> prefixQueries(const Library& library, const FoldedWords& fold, QRandomGenerator& random, int count)
{
    QList<Search> queries;
    while (queries.size() < count) {
        const QString word = searchedWord(library, random, int(queries.size() % 3));
        if (word.size() < 5 || !fold.unambiguousPrefix(word.left(4)))
            continue;
        const QString prefix = word.left(4);
        queries.append({prefix + "*", {{prefix, true}}});
    }
    return queries;
}

// An edit saved through the context, with the index's triggers and, in the other block of each pair, without.
// Dropping or restoring a trigger changes the schema, which makes the next statements prepare again and the
// index's tables connect again; each block's first edit takes that cost untimed.
Figures timeEdits(const QString& path, QRandomGenerator& random, int blocks, int perBlock)
{
    auto context = StoreBenchSupport::openStore(path);
    auto side = SqliteDatabase::open(path);
    QString trigger;
    auto listed = side.value()->prepared("SELECT sql FROM sqlite_master WHERE name = 'SegmentSearch_update'");
    if (listed.value()->step().value())
        trigger = listed.value()->text(0);
    listed.value()->reset();
    const QList<TranscribeJob*> jobs = context->fetchJobs().value();
    auto edit = [&] {
        TranscribeSegment* segment = jobs[int(random.bounded(qsizetype(jobs.size())))]->segments().value(
            int(random.bounded(kSegmentsPerJob)));
        const QString before = segment->text();
        segment->setText(before + " edited");
        const double ms = PairedTimer::seconds([&] { check(context->save()); }) * 1e3;
        segment->setText(before);
        check(context->save());
        return ms;
    };
    auto block = [&](std::vector<double>& times) {
        edit();
        for (int index = 0; index < perBlock; ++index)
            times.push_back(edit());
    };
    Figures figures;
    for (int index = 0; index < blocks; ++index)
        PairedTimer::alternate(
            index, [&] { block(figures.ours); },
            [&] {
                check(side.value()->execute("DROP TRIGGER SegmentSearch_update"));
                block(figures.floor);
                check(side.value()->execute(trigger));
            });
    return figures;
}

QString pair(const Figures& figures, double share)
{
    return QString("%1 ms (scan %2 ms)").arg(percentile(figures.ours, share), 0, 'f', 2).arg(percentile(figures.floor, share), 0, 'f', 1);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int jobs = 2000;
    const QStringList arguments = app.arguments();
    if (const qsizetype at = arguments.indexOf("--jobs"); at > 0 && at + 1 < arguments.size())
        jobs = arguments[at + 1].toInt();
    if (jobs < 1) {
        std::fprintf(stderr, "usage: library_search_bench [--jobs N]  (N at least 1)\n");
        return 2;
    }
    QRandomGenerator random(11);
    Library library;
    for (const Language& language : kLanguages)
        library.vocabularies << vocabulary(language, random);
    const QString path = ensureLibrary(library, jobs);

    auto database = SqliteDatabase::open(path);
    check(database ? Status() : Status(database.error()));
    SqliteDatabase& store = *database.value();
    dropIndex(store);
    const qint64 without = usedBytes(store);
    const double build = PairedTimer::seconds([&] {
        check(LibraryIndexSchema::install(store));
        for (double share = 0; share < 1.0;) {
            auto next = LibraryIndexSchema::fillBatch(store, 2000);
            check(next ? Status() : Status(next.error()));
            share = next.value();
        }
    });
    const qint64 with = usedBytes(store);

    const FoldedWords fold(library);
    const Figures words = timeQueries(store, wordQueries(library, fold, random, 60));
    const Figures phrases = timeQueries(store, phraseQueries(store, fold, random, 40));
    const Figures prefixes = timeQueries(store, prefixQueries(library, fold, random, 40));
    database.value().reset();
    const Figures edits = timeEdits(path, random, 12, 10);

    std::printf("library: %d jobs, %.1f MB without the index\n", jobs, double(without) / 1e6);
    std::printf("search: index build %.1f s; store +%.0f%%; word p50 %s p95 %s; phrase p95 %s; prefix p95 %s; "
                "edit+index p95 %s\n",
                build, 100.0 * double(with - without) / double(without), qPrintable(pair(words, 0.5)),
                qPrintable(pair(words, 0.95)), qPrintable(pair(phrases, 0.95)), qPrintable(pair(prefixes, 0.95)),
                qPrintable(pair(edits, 0.95).replace("scan", "without index")));
    return 0;
}
