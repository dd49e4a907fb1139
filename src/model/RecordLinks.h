#pragma once

#include <QList>

class PersistentRecord;

// The relationships between records in one place: the records one points to (in the order of its
// table's relationship columns), the records it owns, and how links are made and cut on load,
// delete and replacement without counting as changes.
class RecordLinks {
public:
    // Two linked records live in one context: whichever has none joins the other's.
    static void shareContext(PersistentRecord* record, PersistentRecord* other);

    static QList<PersistentRecord*> targets(const PersistentRecord& record);
    // The in-memory records that are deleted with this one.
    static QList<PersistentRecord*> owned(const PersistentRecord& record);
    // Every in-memory record linked to this one, either way.
    static QList<PersistentRecord*> neighbours(const PersistentRecord& record);

    // Links a record rebuilt from the store to the records its relationship columns name.
    static void linkLoaded(PersistentRecord& record, const QList<PersistentRecord*>& targets);
    // A record rebuilt from the store has stored list members not read yet.
    static void markListsUnread(PersistentRecord& record);
    // Cuts a deleted record out of its owner's list and clears its own links.
    static void unlink(PersistentRecord& record);
    // Segments whose speaker was deleted point to no speaker (and are saved that way).
    static void clearReferences(const PersistentRecord& deleted, const QList<PersistentRecord*>& candidates);
    // A record stored again under the same id takes over the old object's list members and place.
    static void transfer(PersistentRecord& from, PersistentRecord& to, const QList<PersistentRecord*>& candidates);
};
