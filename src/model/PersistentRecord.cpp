#include "model/PersistentRecord.h"

#include "model/ModelContext.h"

PersistentRecord::PersistentRecord(QString id) : m_id(std::move(id)) {}

ModelContext* PersistentRecord::modelContext() const
{
    return m_deleted ? nullptr : m_context.data();
}

void PersistentRecord::setId(const QString& id)
{
    if (id == m_id)
        return;
    const QString previous = m_id;
    m_id = id;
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
