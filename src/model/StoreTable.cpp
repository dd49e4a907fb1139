/*
 * Builds the SQL text for one record table from its description; nothing here runs it.
 * columnNames() fixes one column order, which is pk, id, relations, then fields. selectSql() and
 * upsertSql() share it, so a column's index in a selected row is one less than its bind index in
 * an upsert.
 */
#include "model/StoreTable.h"

#include "model/StoreSchema.h"

#include <QStringList>

namespace {

// Column names such as "index" and "end" are SQL keywords and need the quotes.
QString quoted(const char* identifier)
{
    return QString("\"%1\"").arg(QLatin1String(identifier));
}

QStringList columnNames(const StoreTable& table)
{
    QStringList names{"pk", "id"};
    for (const StoreTable::Relation& relation : table.relations)
        names << quoted(relation.name);
    for (const StoreTable::Column& column : table.fields)
        names << quoted(column.name);
    return names;
}

} // namespace

// For TranscribeSegment, job becomes "job" INTEGER REFERENCES "TranscribeJob"(pk) ON DELETE
// CASCADE, while speaker gets SET NULL, and the indexes are named TranscribeSegment_job and
// TranscribeSegment_speaker.
QString StoreTable::createSql() const
{
    QStringList definitions{"pk INTEGER PRIMARY KEY", "id TEXT NOT NULL UNIQUE"};
    for (const Relation& relation : relations)
        definitions << QString("%1 INTEGER REFERENCES %2(pk) ON DELETE %3")
                           .arg(quoted(relation.name), quoted(StoreSchema::table(relation.target).name),
                                relation.cascade ? "CASCADE" : "SET NULL");
    for (const Column& column : fields)
        definitions << quoted(column.name) + " " + QLatin1String(column.definition);
    QString sql = QString("CREATE TABLE %1 (%2);").arg(quoted(name), definitions.join(", "));
    for (const char* column : indexedColumns)
        sql += QString("CREATE INDEX \"%1_%2\" ON %3 (%4);")
                   .arg(QLatin1String(name), QLatin1String(column), quoted(name), quoted(column));
    return sql;
}

QString StoreTable::addColumnSql(const Column& column) const
{
    QString sql = QString("ALTER TABLE %1 ADD COLUMN %2 %3;")
                      .arg(quoted(name), quoted(column.name), QLatin1String(column.definition));
    // The fill must follow the ALTER, since it writes the column just added.
    if (column.fillWhenAdded)
        sql += QLatin1String(column.fillWhenAdded) + ";";
    return sql;
}

QString StoreTable::selectSql() const
{
    return QString("SELECT %1 FROM %2").arg(columnNames(*this).join(", "), quoted(name));
}

// An upsert on the key updates the row in place; a REPLACE would delete it first and cascade to its children.
QString StoreTable::upsertSql() const
{
    const QStringList names = columnNames(*this);
    QStringList placeholders;
    QStringList updates;
    for (const QString& column : names) {
        placeholders << "?";
        // pk is the conflict key and already equal on both sides. columnNames() leaves it
        // unquoted, which this comparison relies on.
        if (column != "pk")
            updates << QString("%1 = excluded.%1").arg(column);
    }
    return QString("INSERT INTO %1 (%2) VALUES (%3) ON CONFLICT(pk) DO UPDATE SET %4")
        .arg(quoted(name), names.join(", "), placeholders.join(", "), updates.join(", "));
}
