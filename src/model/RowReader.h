#pragma once

#include "model/Result.h"
#include "model/SqliteStatement.h"
#include "model/StoredEnum.h"

#include <QDateTime>

#include <optional>

// Reads a record's columns one after another, in schema order, starting at a given column.
// A raw value that names no case is an error; the first one is kept in status().
class RowReader {
public:
    RowReader(const SqliteStatement& statement, const QString& table, int firstColumn);

    void read(QString& field);
    void read(std::optional<QString>& field);
    void read(qint64& field);
    void read(std::optional<qint64>& field);
    void read(double& field);
    void read(std::optional<double>& field);
    void read(float& field);
    void read(std::optional<float>& field);
    void read(bool& field);
    void read(std::optional<bool>& field);
    void read(QDateTime& field);
    void read(std::optional<QDateTime>& field);
    void read(std::optional<QByteArray>& field);

    template <StoredEnum E>
    void read(E& field)
    {
        const int column = m_column++;
        const QString raw = m_statement.text(column);
        if (std::optional<E> value = fromRawValue<E>(raw))
            field = *value;
        else
            failUnknownRawValue(column, raw);
    }

    template <StoredEnum E>
    void read(std::optional<E>& field)
    {
        if (m_statement.isNull(m_column)) {
            ++m_column;
            field.reset();
            return;
        }
        E value{};
        read(value);
        field = value;
    }

    const Status& status() const { return m_status; }

private:
    void failUnknownRawValue(int column, const QString& raw);

    const SqliteStatement& m_statement;
    QString m_table;
    int m_column;
    Status m_status;
};
