/*
 * Turns field changes into change tracking: touch() reports the record to its context, if it has
 * one, and emits changed() either way. The two float helpers keep NaN and infinity out of the
 * fields.
 */
#include "model/PersistentRecord.h"

#include "model/Console.h"
#include "model/ModelContext.h"

#include <cmath>

PersistentRecord::PersistentRecord(QString id) : m_id(std::move(id)) {}

ModelContext* PersistentRecord::modelContext() const
{
    // m_context may still be set on a deleted record; hiding it keeps later edits from being
    // tracked.
    return m_deleted ? nullptr : m_context.data();
}

void PersistentRecord::setId(const QString& id)
{
    if (id == m_id)
        return;
    const QString previous = m_id;
    m_id = id;
    // m_id already holds the new id, so the old one is passed along for the context.
    if (ModelContext* context = modelContext())
        context->recordIdChanged(this, previous);
    touch();
}

void PersistentRecord::touch()
{
    if (ModelContext* context = modelContext())
        context->markChanged(this);
    emit changed();
}

void PersistentRecord::assignFinite(float& field, float value, const char* name)
{
    if (!std::isfinite(value)) {
        printLine(QString("Refused %1 %2 of %3 %4").arg(QString::number(value), QLatin1String(name),
                                                         QLatin1String(metaObject()->className()), m_id));
        return;
    }
    assign(field, value);
}

float PersistentRecord::finiteOrZero(float value, const char* name) const
{
    if (std::isfinite(value))
        return value;
    printLine(QString("Stored %1 %2 of a new %3 as 0").arg(QString::number(value), QLatin1String(name),
                                                            QLatin1String(metaObject()->className())));
    return 0;
}
