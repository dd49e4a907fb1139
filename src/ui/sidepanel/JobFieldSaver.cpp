/*
 * Finds out which watched properties changed by comparing them with the values last seen, then
 * saves once and reports each one.
 */
#include "ui/sidepanel/JobFieldSaver.h"

#include <utility>

JobFieldSaver::JobFieldSaver(PersistentRecord* record, QList<QByteArray> fields, std::function<void()> save, QObject* parent)
    : QObject(parent), m_record(record), m_fields(std::move(fields)), m_save(std::move(save))
{
    if (!record)
        return;
    // Values sit at the same index as their field, and these first ones are the baseline, so
    // nothing is saved at start.
    for (const QByteArray& field : m_fields)
        m_values.append(record->property(field.constData()));
    connect(record, &PersistentRecord::changed, this, &JobFieldSaver::recordChanged);
}

void JobFieldSaver::recordChanged()
{
    if (!m_record)
        return;
    QList<qsizetype> changed;
    for (qsizetype i = 0; i < m_fields.size(); ++i) {
        QVariant now = m_record->property(m_fields[i].constData());
        if (now == m_values[i])
            continue;
        // Remembered before the save, so a change signal raised during it does not count the same
        // edit again.
        m_values[i] = std::move(now);
        changed.append(i);
    }
    if (changed.isEmpty())
        return;
    m_save();
    for (qsizetype i : changed)
        emit fieldChanged(m_fields[i], m_values[i]);
}
