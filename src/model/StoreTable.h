#pragma once

#include "model/RecordKind.h"

#include <QList>
#include <QString>

// One record type's table: an integer key "pk", the record's "id", its relationship columns
// (keys of the related rows) and its stored fields, each under the record's stored name.
struct StoreTable {
    struct Column {
        const char* name;
        const char* definition;
        // For a column added after stores were written: what runs once when a store gains it.
        const char* fillWhenAdded = nullptr;
    };
    // A to-one relationship: deleting the target deletes this row (cascade) or clears the column.
    struct Relation {
        const char* name;
        RecordKind target;
        bool cascade;
    };

    RecordKind kind;
    const char* name;
    QList<Relation> relations;
    QList<Column> fields;
    QList<const char*> indexedColumns;

    int relationCount() const { return int(relations.size()); }
    // Index of the first stored field in a selected row.
    int firstFieldColumn() const { return 2 + relationCount(); }

    QString createSql() const;
    QString addColumnSql(const Column& column) const;
    QString selectSql() const;
    QString upsertSql() const;
};
