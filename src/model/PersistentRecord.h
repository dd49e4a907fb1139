#pragma once

#include "model/RecordKind.h"

#include <QObject>
#include <QPointer>
#include <QString>

class ModelContext;
class RowReader;
class RowWriter;

// What every stored record shares: its id, its place in a context and its change tracking.
// Setters of stored fields go through assign(), which marks the record changed and emits changed().
class PersistentRecord : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString id READ id WRITE setId NOTIFY changed)

public:
    QString id() const { return m_id; }
    void setId(const QString& id);

    virtual RecordKind kind() const = 0;
    // The context the record lives in; none before insertion and after deletion.
    ModelContext* modelContext() const;
    bool isDeleted() const { return m_deleted; }

signals:
    void changed();

protected:
    explicit PersistentRecord(QString id);

    template <typename T>
    void assign(T& field, const T& value)
    {
        if (field == value)
            return;
        field = value;
        touch();
    }

    void touch();

    // The store holds no NaN or infinity, and one such value would stop every later save: a
    // non-finite number is refused (the field keeps its value) and printed.
    void assignFinite(float& field, float value, const char* name);
    // For constructors: a non-finite number becomes 0, and is printed.
    float finiteOrZero(float value, const char* name) const;

    // Row input and output of the stored fields after the key and relationship columns, in schema order.
    virtual void writeFields(RowWriter& writer) const = 0;
    virtual void readFields(RowReader& reader) = 0;

    // Records with a secret keep it out of the store file; the context hands it to the secret store.
    virtual bool hasSecret() const { return false; }
    virtual QString secret() const { return {}; }
    virtual void restoreSecret(const QString&) {}

private:
    friend class ModelContext;

    QString m_id;
    QPointer<ModelContext> m_context;
    qint64 m_key = 0;
    bool m_stored = false;
    bool m_deleted = false;
};
