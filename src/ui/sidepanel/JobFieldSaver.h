#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariant>

#include "model/PersistentRecord.h"

#include <functional>

// Saves the store once for every change of a record's watched fields. The record's change notification
// is the only trigger, so an edit saves once whoever makes it, and changes of other fields save nothing.
class JobFieldSaver : public QObject {
    Q_OBJECT
public:
    JobFieldSaver(PersistentRecord* record, QList<QByteArray> fields, std::function<void()> save, QObject* parent = nullptr);

signals:
    // After the save, once for each watched field whose value changed.
    void fieldChanged(const QByteArray& field, const QVariant& value);

private:
    void recordChanged();

    QPointer<PersistentRecord> m_record;
    QList<QByteArray> m_fields;
    QList<QVariant> m_values;
    std::function<void()> m_save;
};
