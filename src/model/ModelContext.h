#pragma once

// The store's main-thread record context: one in-memory object per stored row, change tracking,
// and saves that write every change in one transaction.
//
//   Result<std::unique_ptr<ModelContext>> opened = ModelContext::open(path);  // the app uses sharedModelContainer()
//   ModelContext& context = *opened.value();
//   auto* job = new TranscribeJob(JobType::audio, "Talk.mp3", "", "/media/Talk.mp3");
//   context.insert(job);                                       // the context owns the record from here on
//   new TranscribeSegment("Hello", job, 0.0f, 1.2f, 1.2f, 0);  // joins the job's list and its context
//   if (Status failed = context.save()) { ... }               // or ModeContextService::saveContext(context)
//   Result<QList<TranscribeJob*>> jobs = context.fetchJobs();  // newest first; segments load when asked for
//   Result<QList<SottovoxModel*>> rows = context.fetchAll<SottovoxModel>();
//   context.remove(job);  // takes its segments, their words and its speakers with it
//
// A record that was never inserted nor linked to an inserted one belongs to its creator.
// Removed records are deleted after the next successful save: hold records that may go in QPointer.
// Inserting a record whose id is already stored makes it that row (the old object leaves the context).
// A failed save rolls its transaction back and keeps every change in memory for the next save. Damage in
// the library index met by a save is repaired apart from the records and the save made again. A row the
// store refuses (say, a constraint) is left out and kept in memory while the other rows are written.
// Secrets are written after the rows, off this thread; one that cannot be written never fails a save.
// Loading a record reads none of its secret: requestSecrets() reads them when they are first needed.

#include "model/PersistentRecord.h"
#include "model/RecordKind.h"
#include "model/Result.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariant>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class SecretKeeper;
class SecretStore;
class SqliteDatabase;
class SqliteStatement;
class TranscribeJob;
class TranscribeSegment;

class ModelContext : public QObject {
    Q_OBJECT

public:
    // Opens or creates the store file; secrets go to SecretStore::create().
    static Result<std::unique_ptr<ModelContext>> open(const QString& storePath);
    static Result<std::unique_ptr<ModelContext>> open(const QString& storePath, std::shared_ptr<SecretStore> secrets);
    ~ModelContext() override;

    QString storePath() const { return m_storePath; }

    void insert(PersistentRecord* record);
    void remove(PersistentRecord* record);
    Status save();
    bool hasChanges() const;

    // Every job, newest first by dateCreated; reads job rows only.
    Result<QList<TranscribeJob*>> fetchJobs();

    // Every record of one type, stored or inserted, in insertion order.
    template <typename T>
    Result<QList<T*>> fetchAll()
    {
        Result<QList<PersistentRecord*>> records = fetchAllOf(T::recordKind);
        if (!records)
            return records.error();
        QList<T*> typed;
        typed.reserve(records.value().size());
        for (PersistentRecord* record : records.value())
            typed.append(static_cast<T*>(record));
        return typed;
    }

    // The first secret that could not be written, as a text for the user; reported once, also when it
    // happened while the store was opened, before anyone listened.
    std::optional<QString> secretFailure() const { return m_secretFailure; }
    // The file that holds one of these records' secrets in place of the keyring, when one does.
    std::optional<QString> secretFile(const QStringList& recordIds) const;
    // Whether one of these records' secrets was removed while the keyring could not be made to remove it.
    bool secretRemovalPending(const QStringList& recordIds) const;
    // Whether a secret is being read or written, which may wait for the keyring.
    bool secretWorkPending() const;
    // Secret work waiting for the keyring, and all of this run after it, goes to the private file instead.
    void giveUpOnKeyring();

    // Reads the secrets of loaded records that were not read yet, off this thread, and gives each to its
    // record unless one was typed meanwhile; ready runs on this thread once they are in (at once when
    // nothing is left to read). A secret whose read failed is read again once by each later request.
    void requestSecrets(std::function<void()> ready = {});
    // Why the record's stored secret could not be read (the keyring did not answer, say), while it has
    // no secret of its own: a request needing it would otherwise go without it for no reason shown.
    std::optional<QString> secretReadFailure(const PersistentRecord& record) const;
    // Waits for secret reads and writes under way and delivers their outcomes (tests; quitting).
    void finishSecretWork();

signals:
    void secretWriteFailed(const QString& message);
    void secretsRestored();
    void secretWorkPendingChanged();

private:
    friend class PersistentRecord;
    friend class TranscribeJob;
    friend class TranscribeSegment;

    struct KindState {
        QHash<qint64, PersistentRecord*> byKey;
        QHash<QString, PersistentRecord*> byId;
        QSet<qint64> deletedKeys;
        QSet<qint64> unreadableKeys; // skipped on load, reported once
        QString selectSql;
        QString upsertSql;
    };

    // A relationship column's target: none, a record, or a row that is gone (deleted or missing).
    struct Related {
        PersistentRecord* record = nullptr;
        bool gone = false;
    };

    ModelContext(QString storePath, std::unique_ptr<SqliteDatabase> database, std::shared_ptr<SecretStore> secrets);
    KindState& state(RecordKind kind) { return m_kinds[size_t(kind)]; }
    QList<PersistentRecord*> records(RecordKind kind) const;
    static bool insertedBefore(const PersistentRecord* a, const PersistentRecord* b);

    // Called by records.
    void markChanged(PersistentRecord* record);
    void recordIdChanged(PersistentRecord* record, const QString& previousId);
    void completeSegments(TranscribeJob* job);
    void completeSpeakers(TranscribeJob* job);
    void completeWords(TranscribeSegment* segment);

    // Loading.
    static PersistentRecord* blankRecord(RecordKind kind);
    Result<QList<PersistentRecord*>> fetchAllOf(RecordKind kind);
    Result<QList<PersistentRecord*>> loadRows(RecordKind kind, const QString& condition,
                                              const QVariant& argument = {});
    Result<PersistentRecord*> materialize(RecordKind kind, SqliteStatement& row);
    Result<Related> resolve(RecordKind kind, std::optional<qint64> key);
    Result<PersistentRecord*> loadOne(RecordKind kind, const QString& condition, const QVariant& argument);
    template <typename Child>
    void completeList(PersistentRecord* owner, QList<Child*>& members, bool& complete, const char* column);
    void restoreSecret(PersistentRecord* record);
    void readUnreadSecrets();
    void secretsArrived(const QHash<QString, Result<std::optional<QString>>>& secrets);

    // Membership.
    void registerRecord(PersistentRecord* record, qint64 key, bool stored);
    void unregister(PersistentRecord* record);
    void replace(PersistentRecord* previous, PersistentRecord* replacement);
    void rekey(PersistentRecord* record, qint64 key);

    // Saving.
    struct SaveOutcome {
        QSet<const PersistentRecord*> skipped;
        QString first;
        bool isolateRows = false;
        void skip(PersistentRecord* record, const QString& reason);
        Status status() const;
    };
    Status writeTransaction(const QList<PersistentRecord*>& changed, SaveOutcome& outcome);
    Status assignNewKeys(const QList<PersistentRecord*>& changed);
    qint64 keyOf(const PersistentRecord* record) const;
    Status writeChanges(const QList<PersistentRecord*>& changed, SaveOutcome& outcome);
    Status writeRow(PersistentRecord* record, SaveOutcome& outcome);
    Status runPrepared(const QString& sql);
    Status upsert(PersistentRecord* record);
    Status deleteRows(RecordKind kind);
    void writeSecrets(const QList<PersistentRecord*>& written, const QList<PersistentRecord*>& removed);
    void writeSecret(const QString& recordId, const QString& secret);
    void reportSecretFailure(const AppError& error);
    void finishSave(const QList<PersistentRecord*>& written);

    QString m_storePath;
    std::unique_ptr<SqliteDatabase> m_database;
    std::shared_ptr<SecretStore> m_secrets;
    std::unique_ptr<SecretKeeper> m_secretKeeper;
    QSet<QString> m_unreadSecrets;
    QHash<QString, QString> m_unreadableSecrets; // record id: why its read failed
    QList<std::function<void()>> m_secretWaiters;
    bool m_readingSecrets = false;
    std::array<KindState, kAllRecordKinds.size()> m_kinds;
    QSet<PersistentRecord*> m_changed;
    // A new row's key is taken from the store inside the save's write transaction, so processes saving into one
    // store at once never share one; until then the record holds a stand-in below zero.
    qint64 m_lastStandInKey = 0;
    QHash<const PersistentRecord*, qint64> m_newKeys; // keys given in the save under way
    QList<PersistentRecord*> m_removed;
    QHash<QString, QString> m_storedSecrets;
    std::optional<QString> m_secretFailure;
};
