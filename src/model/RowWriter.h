/*
 * Declares the writing counterpart of RowReader: overloads pick the binding from the field's type,
 * and all of them advance one shared parameter index. Enums are turned into their raw text and
 * then go through the string overloads.
 */
#pragma once

#include "model/SqliteStatement.h"
#include "model/StoredEnum.h"

#include <QDateTime>

#include <optional>

// Binds a record's fields one after another, in schema order, starting at a given parameter.
class RowWriter {
public:
    RowWriter(SqliteStatement& statement, int firstIndex);

    void write(const QString& value);
    void write(const std::optional<QString>& value);
    void write(qint64 value);
    void write(const std::optional<qint64>& value);
    void write(double value);
    void write(const std::optional<double>& value);
    void write(float value);
    void write(const std::optional<float>& value);
    void write(bool value);
    void write(const std::optional<bool>& value);
    void write(const QDateTime& value);
    void write(const std::optional<QDateTime>& value);
    void write(const std::optional<QByteArray>& value);

    template <StoredEnum E>
    void write(E value)
    {
        // The raw text is stored rather than the enum's number, so reordering the cases does not
        // change what stored rows mean.
        write(rawValue(value));
    }

    template <StoredEnum E>
    void write(const std::optional<E>& value)
    {
        write(value ? std::optional<QString>(rawValue(*value)) : std::nullopt);
    }

private:
    // Held by reference, so the statement must outlive the writer.
    SqliteStatement& m_statement;
    int m_index;
};
