#include "model/ModelContext.h"

#include "model/AIPrompt.h"
#include "model/AIServiceInstance.h"
#include "model/Console.h"
#include "model/DefaultSpeaker.h"
#include "model/LibraryIndexRepair.h"
#include "model/RecordLinks.h"
#include "model/RowReader.h"
#include "model/RowWriter.h"
#include "model/SecretColumnMigration.h"
#include "model/SecretKeeper.h"
#include "model/SecretStore.h"
#include "model/SegmentSpeaker.h"
#include "model/SottovoxModel.h"
#include "model/SqliteDatabase.h"
#include "model/StoreSchema.h"
#include "model/SystemSetting.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"
#include "model/TranscribeWord.h"

#include <algorithm>
#include <utility>

namespace {

// Wraps the name as it stands, without escaping, so it suits the fixed table and column names of
// the schema and not text from a user.
QString quoted(const char* identifier)
{
    return QString("\"%1\"").arg(QLatin1String(identifier));
}

} // namespace

Result<std::unique_ptr<ModelContext>> ModelContext::open(const QString& storePath)
{
    Result<std::shared_ptr<SecretStore>> secrets = SecretStore::create();
    if (!secrets)
        return secrets.error();
    return open(storePath, secrets.value());
}

// The schema is prepared before the context exists, since the secret migration works on its
// tables. A failed migration of a secret is reported and the store still opens; only a failed open
// or prepare is returned as an error.
Result<std::unique_ptr<ModelContext>> ModelContext::open(const QString& storePath,
                                                          std::shared_ptr<SecretStore> secrets)
{
    Result<std::unique_ptr<SqliteDatabase>> database = SqliteDatabase::open(storePath);
    if (!database)
        return database.error();
    if (Status failed = StoreSchema::prepare(*database.value()))
        return *failed;
    std::unique_ptr<ModelContext> context(
        new ModelContext(storePath, std::move(database.value()), std::move(secrets)));
    for (const AppError& failure : SecretColumnMigration::run(*context->m_database, *context->m_secrets))
        context->reportSecretFailure(failure);
    return context;
}

// Members are initialised in the order the class declares them, and m_secretKeeper is built from
// m_secrets after the parameter has been moved away, so m_secrets has to be declared before it.
ModelContext::ModelContext(QString storePath, std::unique_ptr<SqliteDatabase> database,
                           std::shared_ptr<SecretStore> secrets)
    : m_storePath(std::move(storePath)),
      m_database(std::move(database)),
      m_secrets(std::move(secrets)),
      m_secretKeeper(std::make_unique<SecretKeeper>(m_secrets))
{
    connect(m_secretKeeper.get(), &SecretKeeper::busyChanged, this, &ModelContext::secretWorkPendingChanged);
    for (RecordKind kind : kAllRecordKinds) {
        // The SQL is built once for each kind. loadRows appends its condition and order to a copy
        // of selectSql, so that text must end where a WHERE clause can follow.
        state(kind).selectSql = StoreSchema::table(kind).selectSql();
        state(kind).upsertSql = StoreSchema::table(kind).upsertSql();
    }
}

ModelContext::~ModelContext() = default;

// Gives an empty record for materialize to fill, owned by the caller. With no default case, a
// compiler can warn when a kind is added without a line here; materialize uses the result without
// a null test, so each kind needs its case.
PersistentRecord* ModelContext::blankRecord(RecordKind kind)
{
    switch (kind) {
    case RecordKind::transcribeJob:
        return new TranscribeJob(TranscribeJob::StoreTag{});
    case RecordKind::sottovoxModel:
        return new SottovoxModel(SottovoxModel::StoreTag{});
    case RecordKind::transcribeSegment:
        return new TranscribeSegment(TranscribeSegment::StoreTag{});
    case RecordKind::segmentSpeaker:
        return new SegmentSpeaker(SegmentSpeaker::StoreTag{});
    case RecordKind::systemSetting:
        return new SystemSetting(SystemSetting::StoreTag{});
    case RecordKind::aiServiceInstance:
        return new AIServiceInstance(AIServiceInstance::StoreTag{});
    case RecordKind::aiPrompt:
        return new AIPrompt(AIPrompt::StoreTag{});
    case RecordKind::transcribeWord:
        return new TranscribeWord(TranscribeWord::StoreTag{});
    case RecordKind::defaultSpeaker:
        return new DefaultSpeaker(DefaultSpeaker::StoreTag{});
    }
    return nullptr;
}

// Covers registered records only: those removed or replaced have left byKey, and rows not loaded
// yet are absent. The sort makes the order independent of how byKey keeps its entries.
QList<PersistentRecord*> ModelContext::records(RecordKind kind) const
{
    QList<PersistentRecord*> list = m_kinds[size_t(kind)].byKey.values();
    std::sort(list.begin(), list.end(), insertedBefore);
    return list;
}

// Stored rows keep the order of their keys; a record not stored yet holds a stand-in key below zero, counting
// down, and comes after them in the order it was inserted.
bool ModelContext::insertedBefore(const PersistentRecord* a, const PersistentRecord* b)
{
    const auto rank = [](const PersistentRecord* record) {
        return record->m_key > 0 ? std::pair(false, record->m_key) : std::pair(true, -record->m_key);
    };
    return rank(a) < rank(b);
}

// MARK: membership

void ModelContext::insert(PersistentRecord* record)
{
    // Besides null, this turns away a record already live here. A removed record keeps m_context,
    // so m_deleted has to be tested as well or it could not be inserted again.
    if (!record || (record->m_context == this && !record->m_deleted))
        return;
    Q_ASSERT_X(!record->modelContext(), "ModelContext::insert", "the record belongs to another context");
    // A removed record inserted again is a new row; the old one is still deleted by the next save.
    m_removed.removeOne(record);
    const RecordKind kind = record->kind();
    PersistentRecord* previous = state(kind).byId.value(record->id());
    if (!previous) {
        // The row may be in the file without being loaded. Finding it lets the new record take
        // over its key instead of adding a second row with the same id. A row already deleted in
        // memory comes back as null, and a failed lookup is logged and treated as no match.
        Result<PersistentRecord*> stored = loadOne(kind, "id = ?", record->id());
        if (!stored)
            printLine("Failed to look up stored record " + record->id() + ": " + stored.error().description);
        else
            previous = stored.value();
    }
    if (previous) {
        const qint64 key = previous->m_key;
        const bool stored = previous->m_stored;
        replace(previous, record);
        registerRecord(record, key, stored);
    } else {
        registerRecord(record, --m_lastStandInKey, false);
    }
    m_changed.insert(record);
    // Linked records follow into the context, so a whole tree can be inserted through one of its
    // members. The record itself is registered by now, which keeps links that lead back to it from
    // recursing without end.
    for (PersistentRecord* neighbour : RecordLinks::neighbours(*record))
        if (!neighbour->modelContext())
            insert(neighbour);
}

void ModelContext::remove(PersistentRecord* record)
{
    if (!record || record->modelContext() != this)
        return;
    // Children go first, while their links to this record still stand. Only children in memory are
    // reached here; rows still in the file are held back by the cascade test in materialize and
    // deleted by the database's own cascade.
    for (PersistentRecord* child : RecordLinks::owned(*record))
        remove(child);
    RecordLinks::unlink(*record);
    // Segments that name this speaker are not owned by it, so they stay and only lose the
    // reference. Those not loaded yet are handled on loading, when resolve finds the speaker's key
    // among the deleted ones.
    if (record->kind() == RecordKind::segmentSpeaker)
        RecordLinks::clearReferences(*record, records(RecordKind::transcribeSegment));
    unregister(record);
    if (record->m_stored)
        state(record->kind()).deletedKeys.insert(record->m_key);
    // The object is kept until a save has gone through, because writeSecrets still needs its id,
    // and because it may be inserted again before then.
    record->m_deleted = true;
    m_removed.append(record);
}

// Enters the record under both its key and its id, replacing whatever entry was there. As a
// QObject child, the record is from here on owned by the context.
void ModelContext::registerRecord(PersistentRecord* record, qint64 key, bool stored)
{
    record->m_context = this;
    record->m_key = key;
    record->m_stored = stored;
    record->m_deleted = false;
    record->setParent(this);
    KindState& kindState = state(record->kind());
    kindState.byKey.insert(key, record);
    kindState.byId.insert(record->id(), record);
}

void ModelContext::unregister(PersistentRecord* record)
{
    KindState& kindState = state(record->kind());
    // An entry is taken out only while it still points at this record, since another record may
    // have been registered under the same key or id in the meantime. Leaving m_changed keeps save
    // from writing the record.
    if (kindState.byKey.value(record->m_key) == record)
        kindState.byKey.remove(record->m_key);
    if (kindState.byId.value(record->id()) == record)
        kindState.byId.remove(record->id());
    m_changed.remove(record);
}

// The replacement takes over the row, the old object's list members and its place in other records;
// the old object stays alive (a child of the context) but belongs to no context any more.
void ModelContext::replace(PersistentRecord* previous, PersistentRecord* replacement)
{
    RecordLinks::transfer(*previous, *replacement, records(RecordKind::transcribeSegment));
    unregister(previous);
    previous->m_context = nullptr;
}

void ModelContext::rekey(PersistentRecord* record, qint64 key)
{
    KindState& kindState = state(record->kind());
    kindState.byKey.remove(record->m_key);
    record->m_key = key;
    kindState.byKey.insert(key, record);
}

// Changes to a removed record, or to one of no context, are not queued; otherwise save would write
// a row for it.
void ModelContext::markChanged(PersistentRecord* record)
{
    if (record->modelContext() == this)
        m_changed.insert(record);
}

// Expects the record to carry its new id already. The old entry is dropped only if it is this
// record's own, and the new one replaces any other holder of that id.
void ModelContext::recordIdChanged(PersistentRecord* record, const QString& previousId)
{
    KindState& kindState = state(record->kind());
    if (kindState.byId.value(previousId) == record)
        kindState.byId.remove(previousId);
    kindState.byId.insert(record->id(), record);
}

// A record inserted and removed again before any save counts as no change: remove takes it out of
// m_changed and adds no deleted key.
bool ModelContext::hasChanges() const
{
    if (!m_changed.isEmpty())
        return true;
    return std::any_of(m_kinds.begin(), m_kinds.end(),
                       [](const KindState& kindState) { return !kindState.deletedKeys.isEmpty(); });
}

// MARK: loading

Result<QList<TranscribeJob*>> ModelContext::fetchJobs()
{
    Result<QList<TranscribeJob*>> jobs = fetchAll<TranscribeJob>();
    if (!jobs)
        return jobs;
    QList<TranscribeJob*> sorted = jobs.value();
    // Newest first. For equal dates the swapped arguments put the later insertion first: of keys 4
    // and 9 the job with 9 leads, and a job not stored yet comes before both.
    std::sort(sorted.begin(), sorted.end(), [](const TranscribeJob* a, const TranscribeJob* b) {
        if (a->dateCreated() != b->dateCreated())
            return a->dateCreated() > b->dateCreated();
        return insertedBefore(b, a);
    });
    return sorted;
}

// The rows are loaded for their effect on byKey. Returning records(kind) rather than the loaded
// list also brings in records not saved yet, which no query can find.
Result<QList<PersistentRecord*>> ModelContext::fetchAllOf(RecordKind kind)
{
    Result<QList<PersistentRecord*>> loaded = loadRows(kind, QString());
    if (!loaded)
        return loaded.error();
    return records(kind);
}

// The condition becomes part of the SQL as it stands and can hold one placeholder, so values
// belong in the argument. An empty condition loads the whole table.
Result<QList<PersistentRecord*>> ModelContext::loadRows(RecordKind kind, const QString& condition,
                                                         const QVariant& argument)
{
    QString sql = state(kind).selectSql;
    if (!condition.isEmpty())
        sql += " WHERE " + condition;
    sql += " ORDER BY pk";
    Result<SqliteStatement*> prepared = m_database->prepared(sql);
    if (!prepared)
        return prepared.error();
    SqliteStatement& statement = *prepared.value();
    // Keys must arrive as 64-bit integers: a QVariant holding a plain int would take the second
    // branch and be bound as text. An invalid argument binds nothing.
    if (argument.typeId() == QMetaType::LongLong)
        statement.bindInteger(1, argument.toLongLong());
    else if (argument.isValid())
        statement.bindText(1, argument.toString());
    QList<PersistentRecord*> loaded;
    for (;;) {
        Result<bool> row = statement.step();
        if (!row)
            return row.error();
        if (!row.value())
            break;
        // May run further loads for the row's owners while this statement is still part-way
        // through its own rows.
        Result<PersistentRecord*> record = materialize(kind, statement);
        if (!record) {
            // The database hands out the same prepared statement for the same SQL, so it is reset
            // before leaving.
            statement.reset();
            return record.error();
        }
        // Null means the row is deleted in memory or cannot be read; it is left out without
        // failing the load.
        if (record.value())
            loaded.append(record.value());
    }
    statement.reset();
    return loaded;
}

// A null value is a success without a record: no row matched, or the one that did was skipped by
// materialize.
Result<PersistentRecord*> ModelContext::loadOne(RecordKind kind, const QString& condition, const QVariant& argument)
{
    Result<QList<PersistentRecord*>> loaded = loadRows(kind, condition, argument);
    if (!loaded)
        return loaded.error();
    return loaded.value().value(0);
}

// One row becomes its record, unless the record is already in memory (memory wins) or the row is
// deleted in memory, directly or through an owner whose deletion cascades to it. A row that cannot be
// read (a raw value that names no case) is skipped and stays in the file, so it never hides the others.
Result<PersistentRecord*> ModelContext::materialize(RecordKind kind, SqliteStatement& row)
{
    // The columns are the key, the id, the relation keys and then the fields. With two relations,
    // the relation keys sit in columns 2 and 3 and the fields start at 4.
    const qint64 key = row.integer(0);
    KindState& kindState = state(kind);
    if (PersistentRecord* existing = kindState.byKey.value(key))
        return existing;
    if (kindState.deletedKeys.contains(key))
        return nullptr;
    const StoreTable& table = StoreSchema::table(kind);
    std::unique_ptr<PersistentRecord> record(blankRecord(kind));
    record->m_id = row.text(1);
    RowReader reader(row, QLatin1String(table.name), table.firstFieldColumn());
    record->readFields(reader);
    if (reader.status()) {
        // The same row can be met by many loads, so its failure is logged only the first time.
        if (!kindState.unreadableKeys.contains(key)) {
            kindState.unreadableKeys.insert(key);
            printLine(QString("Skipped %1 %2: %3").arg(QLatin1String(table.name), record->m_id, reader.status()->description));
        }
        return nullptr;
    }
    QList<std::optional<qint64>> targetKeys;
    for (int column = 2; column < table.firstFieldColumn(); ++column)
        targetKeys.append(row.isNull(column) ? std::nullopt : std::optional<qint64>(row.integer(column)));
    QList<PersistentRecord*> targets;
    // Nothing more is read from the row from here on, as resolve may run other statements.
    for (int index = 0; index < table.relationCount(); ++index) {
        Result<Related> related = resolve(table.relations[index].target, targetKeys[index]);
        if (!related)
            return related.error();
        // An owner that is gone takes this row with it when the relation cascades; for other
        // relations the target is just left null. An owner whose own row cannot be read also
        // counts as gone, so its children are passed over but stay in the file.
        if (related.value().gone && table.relations[index].cascade)
            return nullptr;
        targets.append(related.value().record);
    }
    PersistentRecord* loaded = record.release();
    // Registration makes the context the owner of the released object, and it lets later rows that
    // refer to this key find it in memory.
    registerRecord(loaded, key, true);
    RecordLinks::linkLoaded(*loaded, targets);
    RecordLinks::markListsUnread(*loaded);
    restoreSecret(loaded);
    return loaded;
}

// Has three outcomes: no key gives neither a record nor gone, a live or loadable key gives its
// record, and a key deleted in memory or without a usable row gives gone.
Result<ModelContext::Related> ModelContext::resolve(RecordKind kind, std::optional<qint64> key)
{
    if (!key)
        return Related{};
    if (PersistentRecord* existing = state(kind).byKey.value(*key))
        return Related{existing, false};
    if (state(kind).deletedKeys.contains(*key))
        return Related{nullptr, true};
    Result<PersistentRecord*> loaded = loadOne(kind, "pk = ?", QVariant::fromValue(*key));
    if (!loaded)
        return loaded.error();
    return Related{loaded.value(), loaded.value() == nullptr};
}

// Members read from the store come first in stored order, then members added in memory since.
template <typename Child>
void ModelContext::completeList(PersistentRecord* owner, QList<Child*>& members, bool& complete, const char* column)
{
    // An owner not stored yet has a key below zero, which no row refers to, so the query finds
    // nothing and the members in memory remain.
    Result<QList<PersistentRecord*>> loaded =
        loadRows(Child::recordKind, quoted(column) + " = ?", QVariant::fromValue(owner->m_key));
    // Members and the complete flag are left untouched on failure, so the list can be asked for
    // again.
    if (!loaded) {
        printLine(QString("Failed to load the %1 of %2: %3")
                      .arg(QLatin1String(StoreSchema::table(Child::recordKind).name), owner->id(),
                           loaded.error().description));
        return;
    }
    QList<Child*> ordered;
    QSet<Child*> seen;
    for (PersistentRecord* record : loaded.value()) {
        auto* child = static_cast<Child*>(record);
        // A child moved to another owner since the last save still has the old key in its row, so
        // the query returns it and it is dropped here. The owner has to be the child's first
        // relation. With A, B and C in the file, B moved away and D added in memory, the list
        // becomes A, C, D.
        if (RecordLinks::targets(*child).value(0) == owner && !seen.contains(child)) {
            ordered.append(child);
            seen.insert(child);
        }
    }
    for (Child* child : members)
        if (!seen.contains(child))
            ordered.append(child);
    members = ordered;
    complete = true;
}

void ModelContext::completeSpeakers(TranscribeJob* job)
{
    completeList(job, job->m_speakers, job->m_speakersComplete, "job");
}

// A job's speakers come first, so its segments find their speaker in memory.
void ModelContext::completeSegments(TranscribeJob* job)
{
    if (!job->m_speakersComplete)
        completeSpeakers(job);
    completeList(job, job->m_segments, job->m_segmentsComplete, "job");
}

void ModelContext::completeWords(TranscribeSegment* segment)
{
    completeList(segment, segment->m_words, segment->m_wordsComplete, "segment");
}

void ModelContext::restoreSecret(PersistentRecord* record)
{
    // Only the id is noted; loading a row never waits for the secret store. The read starts when
    // requestSecrets is called.
    if (record->hasSecret())
        m_unreadSecrets.insert(record->id());
}

// Failed reads are tried again here, once for each request, never by the reads' own continuation, so a
// store that keeps failing cannot keep the reads going.
void ModelContext::requestSecrets(std::function<void()> ready)
{
    for (auto failed = m_unreadableSecrets.cbegin(); failed != m_unreadableSecrets.cend(); ++failed)
        m_unreadSecrets.insert(failed.key());
    // With nothing left to read, the callback runs at once, inside this call; otherwise it waits
    // in m_secretWaiters until secretsArrived has emptied the unread set.
    if (m_unreadSecrets.isEmpty() && !m_readingSecrets) {
        if (ready)
            ready();
        return;
    }
    if (ready)
        m_secretWaiters.append(std::move(ready));
    // One read runs at a time. Ids noted while it runs are picked up by secretsArrived, which
    // starts the next.
    if (!m_readingSecrets)
        readUnreadSecrets();
}

void ModelContext::readUnreadSecrets()
{
    m_readingSecrets = true;
    // The keeper has to answer for each id it is given, because an id leaves m_unreadSecrets only
    // when its answer arrives.
    m_secretKeeper->read(QStringList(m_unreadSecrets.begin(), m_unreadSecrets.end()),
                         [this](const SecretKeeper::Secrets& secrets) { secretsArrived(secrets); });
}

std::optional<QString> ModelContext::secretReadFailure(const PersistentRecord& record) const
{
    const auto failed = m_unreadableSecrets.constFind(record.id());
    // Once a secret has been entered by hand, the failed read no longer matters and is not
    // reported.
    if (failed == m_unreadableSecrets.cend() || !record.secret().isEmpty())
        return std::nullopt;
    return failed.value();
}

// A key typed while the stored one was being read wins over it.
void ModelContext::secretsArrived(const SecretKeeper::Secrets& secrets)
{
    for (auto found = secrets.begin(); found != secrets.end(); ++found) {
        m_unreadSecrets.remove(found.key());
        // A failed id moves from the unread to the unreadable set, so the reading ends even if the
        // store fails every time.
        if (!found.value()) {
            m_unreadableSecrets.insert(found.key(), found.value().error().description);
            printLine("Failed to read the secret of " + found.key() + ": " + found.value().error().description);
            continue;
        }
        m_unreadableSecrets.remove(found.key());
        PersistentRecord* record = nullptr;
        // The answer carries only an id and not its kind, so each kind is searched for a loaded
        // record that has a secret.
        for (RecordKind kind : kAllRecordKinds)
            if (PersistentRecord* candidate = state(kind).byId.value(found.key()); candidate && candidate->hasSecret())
                record = candidate;
        // A typed key is not entered in m_storedSecrets here, so the next save that writes its
        // record sees a difference and stores it.
        if (!record || !record->secret().isEmpty())
            continue;
        const QString value = found.value().value().value_or(QString());
        // Noting the value as stored keeps the next save from writing the same secret back. A
        // missing secret is noted as empty.
        m_storedSecrets.insert(found.key(), value);
        record->restoreSecret(value);
    }
    m_readingSecrets = false;
    if (!m_unreadSecrets.isEmpty())
        return readUnreadSecrets();
    emit secretsRestored();
    // The list is emptied before the callbacks run, so one that calls requestSecrets again can add
    // a waiter without disturbing this loop.
    for (const std::function<void()>& ready : std::exchange(m_secretWaiters, {}))
        ready();
}

void ModelContext::finishSecretWork()
{
    // Finishing a read can start another through secretsArrived, so one pass may not be enough.
    while (true) {
        m_secretKeeper->finish();
        if (!m_readingSecrets)
            return;
    }
}

// MARK: saving

namespace {

// Owners before what they own, so a row whose owner was left out of a save is left out with it.
constexpr RecordKind kWriteOrder[] = {
    RecordKind::transcribeJob,     RecordKind::segmentSpeaker,    RecordKind::transcribeSegment,
    RecordKind::transcribeWord,    RecordKind::sottovoxModel,     RecordKind::systemSetting,
    RecordKind::aiServiceInstance, RecordKind::aiPrompt,          RecordKind::defaultSpeaker,
};

// A transcribeJob ranks 0, a segmentSpeaker 1 and a transcribeSegment 2. A kind absent from the
// list would rank after all the others.
int writeRank(RecordKind kind)
{
    return int(std::find(std::begin(kWriteOrder), std::end(kWriteOrder), kind) - std::begin(kWriteOrder));
}

} // namespace

// Each skipped record is logged, but only the first reason is kept for the message that status
// gives the caller.
void ModelContext::SaveOutcome::skip(PersistentRecord* record, const QString& reason)
{
    skipped.insert(record);
    const QString row = QLatin1String(StoreSchema::table(record->kind()).name) + " " + record->id();
    printLine("Not saved: " + row + ": " + reason);
    if (first.isEmpty())
        first = row + ": " + reason;
}

// An error from here does not mean the save was undone: the other rows are committed by then.
Status ModelContext::SaveOutcome::status() const
{
    if (skipped.isEmpty())
        return std::nullopt;
    return AppError{"ModelContext", 5,
                    QString("%1 of the changed records could not be written (%2); they stay unsaved in memory")
                        .arg(skipped.size())
                        .arg(first),
                    {}};
}

Status ModelContext::save()
{
    if (!hasChanges())
        return std::nullopt;
    // Sorted so that writeRow meets owners before the records they own, and so that new keys are
    // handed out in the order of insertion.
    QList<PersistentRecord*> changed = m_changed.values();
    std::sort(changed.begin(), changed.end(), [](const PersistentRecord* a, const PersistentRecord* b) {
        if (a->kind() != b->kind())
            return writeRank(a->kind()) < writeRank(b->kind());
        return insertedBefore(a, b);
    });
    // Rows are set apart from each other only when the store has refused one, so a save costs no more
    // than one transaction until then.
    SaveOutcome outcome;
    Status failed = writeTransaction(changed, outcome);
    // The index is written by triggers in the same transaction; damage there is repaired apart from the
    // records and the save made again, so the records are never lost for it.
    if (failed && LibraryIndexRepair::isDamage(*failed)) {
        failed = LibraryIndexRepair::repair(*m_database, *failed);
        if (!failed)
            failed = writeTransaction(changed, outcome);
    }
    // The whole save is run again from the start with a fresh outcome, since the refused attempt
    // was rolled back. This time each row gets its own savepoint.
    if (failed && SqliteDatabase::refusesRow(*failed)) {
        outcome = SaveOutcome{{}, {}, true};
        failed = writeTransaction(changed, outcome);
    }
    // m_changed and the deleted keys are still as they were, so a later save tries the same work
    // again.
    if (failed)
        return failed;
    QList<PersistentRecord*> written;
    for (PersistentRecord* record : changed)
        if (!outcome.skipped.contains(record))
            written.append(record);
    // Has to come before finishSave, which empties m_removed. Skipped records are not in the list,
    // so their secrets wait with them.
    writeSecrets(written, m_removed);
    finishSave(written);
    return outcome.status();
}

Status ModelContext::writeTransaction(const QList<PersistentRecord*>& changed, SaveOutcome& outcome)
{
    // Keys from an earlier attempt were never committed and are worked out again, as another
    // process may have used them since.
    m_newKeys.clear();
    // IMMEDIATE takes the write lock at the start, not at the first write, so the highest key read
    // by assignNewKeys stays true until the commit.
    if (Status failed = m_database->execute("BEGIN IMMEDIATE"))
        return failed;
    Status failed = assignNewKeys(changed);
    if (!failed)
        failed = writeChanges(changed, outcome);
    // Deferred foreign keys are checked at this point, so COMMIT itself can fail and leave the
    // transaction open; it then needs the rollback too.
    if (!failed)
        failed = m_database->execute("COMMIT");
    if (failed) {
        // The rollback's own outcome adds nothing: the transaction is gone either way.
        m_database->execute("ROLLBACK");
    }
    return failed;
}

// Keys are handed out under the write lock, past every key stored, so no other process takes one of them;
// they become the records' own once the save is committed.
Status ModelContext::assignNewKeys(const QList<PersistentRecord*>& changed)
{
    std::array<std::optional<qint64>, kAllRecordKinds.size()> lastKeys;
    for (PersistentRecord* record : changed) {
        if (record->m_stored)
            continue;
        std::optional<qint64>& last = lastKeys[size_t(record->kind())];
        if (!last) {
            // Asked once for each kind that has new records. If the highest key is 40, two new
            // records get 41 and 42; an empty table starts at 1. Rows about to be deleted still
            // count, so their keys are not reused in the same save.
            Result<std::optional<QString>> stored = m_database->queryText(
                QString("SELECT coalesce(max(pk), 0) FROM %1").arg(quoted(StoreSchema::table(record->kind()).name)));
            if (!stored)
                return stored.error();
            last = stored.value().value_or("0").toLongLong();
        }
        m_newKeys.insert(record, ++*last);
    }
    return std::nullopt;
}

qint64 ModelContext::keyOf(const PersistentRecord* record) const
{
    return m_newKeys.value(record, record->m_key);
}

// Rows that exist are updated before any delete, so a child moved away from a deleted owner is not
// taken by the cascade; new rows come after the deletes, so a removed id can be stored again.
Status ModelContext::writeChanges(const QList<PersistentRecord*>& changed, SaveOutcome& outcome)
{
    // Lets an updated row refer to a new row inserted later in the same transaction. SQLite
    // switches this off again at each commit or rollback, so it is set in each transaction.
    if (Status failed = m_database->execute("PRAGMA defer_foreign_keys = ON"))
        return failed;
    for (PersistentRecord* record : changed)
        if (record->m_stored)
            if (Status failed = writeRow(record, outcome))
                return failed;
    // A key whose row has already gone with its owner matches nothing, which is no error.
    for (RecordKind kind : kAllRecordKinds)
        if (Status failed = deleteRows(kind))
            return failed;
    for (PersistentRecord* record : changed)
        if (!record->m_stored)
            if (Status failed = writeRow(record, outcome))
                return failed;
    return std::nullopt;
}

// With rows set apart, a row the store refuses (a constraint, a value it cannot hold) stays out of the
// save and changed in memory, and the other rows are written: one bad row must not stop every save.
// Anything else, such as a full disk, fails the whole save.
Status ModelContext::writeRow(PersistentRecord* record, SaveOutcome& outcome)
{
    // A new record left out of the save has no row to refer to, so what depends on it is left out
    // as well. A stored target that was skipped still has its old row and holds nothing back.
    for (const PersistentRecord* target : RecordLinks::targets(*record))
        if (target && !target->m_stored && outcome.skipped.contains(target)) {
            outcome.skip(record, QString("its %1 %2 was not saved")
                                     .arg(QLatin1String(StoreSchema::table(target->kind()).name), target->id()));
            return std::nullopt;
        }
    if (!outcome.isolateRows)
        return upsert(record);
    if (Status failed = runPrepared("SAVEPOINT row"))
        return failed;
    Status failed = upsert(record);
    if (!failed)
        return runPrepared("RELEASE row");
    if (!SqliteDatabase::refusesRow(*failed))
        return failed;
    // ROLLBACK TO undoes the row but leaves the savepoint open, so it has to be released as well
    // before the next row opens its own.
    if (Status undone = m_database->execute("ROLLBACK TO row; RELEASE row"))
        return undone;
    outcome.skip(record, failed->description);
    return std::nullopt;
}

// Each row set apart takes a savepoint, so these statements are prepared once.
Status ModelContext::runPrepared(const QString& sql)
{
    Result<SqliteStatement*> prepared = m_database->prepared(sql);
    if (!prepared)
        return prepared.error();
    return prepared.value()->run();
}

Status ModelContext::upsert(PersistentRecord* record)
{
    const StoreTable& table = StoreSchema::table(record->kind());
    Result<SqliteStatement*> prepared = m_database->prepared(state(record->kind()).upsertSql);
    if (!prepared)
        return prepared.error();
    SqliteStatement& statement = *prepared.value();
    // Parameters count from 1: key, id, relations, then fields. With two relations these take 3
    // and 4 and the fields start at 5, each one above its column number in materialize.
    statement.bindInteger(1, keyOf(record));
    statement.bindText(2, record->id());
    const QList<PersistentRecord*> targets = RecordLinks::targets(*record);
    for (int index = 0; index < table.relationCount(); ++index) {
        const PersistentRecord* target = targets.value(index);
        // A target that has been removed or replaced is written as null, so the row never refers
        // to a key this save is deleting.
        if (target && target->modelContext() == this)
            statement.bindInteger(3 + index, keyOf(target));
        else
            statement.bindNull(3 + index);
    }
    RowWriter writer(statement, 3 + table.relationCount());
    record->writeFields(writer);
    return statement.run();
}

Status ModelContext::deleteRows(RecordKind kind)
{
    // The keys stay in the set until finishSave, so a repeated or later attempt deletes them
    // again.
    const QSet<qint64>& keys = state(kind).deletedKeys;
    if (keys.isEmpty())
        return std::nullopt;
    Result<SqliteStatement*> prepared = m_database->prepared(
        QString("DELETE FROM %1 WHERE pk = ?").arg(quoted(StoreSchema::table(kind).name)));
    if (!prepared)
        return prepared.error();
    for (qint64 key : keys) {
        prepared.value()->bindInteger(1, key);
        if (Status failed = prepared.value()->run())
            return failed;
    }
    return std::nullopt;
}

// Secrets go after the rows are committed, and a secret that cannot be written fails nothing else:
// the key stays in memory and is tried again when its record next changes.
void ModelContext::writeSecrets(const QList<PersistentRecord*>& written, const QList<PersistentRecord*>& removed)
{
    for (PersistentRecord* record : written) {
        // A secret not read yet is empty in the record and has no entry here, so the two compare
        // equal and the stored one is not overwritten with nothing.
        if (!record->hasSecret() || record->secret() == m_storedSecrets.value(record->id()))
            continue;
        m_unreadSecrets.remove(record->id());
        writeSecret(record->id(), record->secret());
    }
    for (PersistentRecord* record : removed) {
        if (!record->hasSecret())
            continue;
        // A secret never read, or whose read failed, may still be stored.
        const bool unread = m_unreadSecrets.remove(record->id());
        const bool unreadable = m_unreadableSecrets.remove(record->id());
        // Writing an empty value clears the stored secret. When it is known that none is stored,
        // the keeper is not troubled.
        if (!m_storedSecrets.value(record->id()).isEmpty() || unread || unreadable)
            writeSecret(record->id(), QString());
        // Comes after writeSecret, which enters the id again.
        m_storedSecrets.remove(record->id());
    }
}

// Taken as written until the keeper says otherwise; a failed one is tried again when its record next changes.
void ModelContext::writeSecret(const QString& recordId, const QString& secret)
{
    m_unreadableSecrets.remove(recordId);
    m_storedSecrets.insert(recordId, secret);
    m_secretKeeper->write(recordId, secret, [this, recordId, secret](const Status& failed) {
        if (!failed)
            return;
        // A newer secret may have been handed over before this answer came, and its entry must
        // stay. Dropping the failed one makes the next save of the record see a difference and
        // write again.
        if (m_storedSecrets.value(recordId) == secret)
            m_storedSecrets.remove(recordId);
        reportSecretFailure(*failed);
    });
}

void ModelContext::reportSecretFailure(const AppError& error)
{
    printLine("Failed to save an API key: " + error.description);
    // Only the first failure is kept and signalled; later ones go to the log alone.
    if (m_secretFailure)
        return;
    m_secretFailure = "An API key could not be saved: " + error.description;
    emit secretWriteFailed(*m_secretFailure);
}

// Gives the file for the first id that has one, in the order of the list.
std::optional<QString> ModelContext::secretFile(const QStringList& recordIds) const
{
    for (const QString& id : recordIds)
        if (std::optional<QString> file = m_secrets->fileHolding(id))
            return file;
    return std::nullopt;
}

bool ModelContext::secretRemovalPending(const QStringList& recordIds) const
{
    return std::any_of(recordIds.begin(), recordIds.end(),
                       [this](const QString& id) { return m_secrets->removalPending(id); });
}

bool ModelContext::secretWorkPending() const
{
    return m_secretKeeper->isBusy();
}

void ModelContext::giveUpOnKeyring()
{
    m_secrets->giveUpOnKeyring();
}

void ModelContext::finishSave(const QList<PersistentRecord*>& written)
{
    for (PersistentRecord* record : written) {
        // Must run before m_stored is set, which would hide that the record was new, and before
        // m_newKeys is cleared.
        if (!record->m_stored)
            rekey(record, m_newKeys.value(record));
        record->m_stored = true;
        m_changed.remove(record);
    }
    m_newKeys.clear();
    for (KindState& kindState : m_kinds)
        kindState.deletedKeys.clear();
    // Deletion waits for the event loop, so code further up the stack can still hold a removed
    // record. One inserted again has left m_removed and is spared.
    for (PersistentRecord* record : std::exchange(m_removed, {}))
        record->deleteLater();
}
