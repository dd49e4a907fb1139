/*
 * Links a notes editor to the job: reads and writes go straight to its notes, and the field
 * saver's signal tells the editor to read them again.
 */
#include "ui/sidepanel/NotesVM.h"

#include "model/TranscribeJob.h"
#include "ui/sidepanel/JobFieldSaver.h"

NotesVM::NotesVM(const SidePanelServices& services, QObject* parent) : QObject(parent), m_services(services)
{
    auto* saver = new JobFieldSaver(services.job, {"notes"}, services.save, this);
    connect(saver, &JobFieldSaver::fieldChanged, this, &NotesVM::notesChanged);
}

QString NotesVM::notes() const
{
    return m_services.job->notes();
}

void NotesVM::setNotes(const QString& notes)
{
    m_services.job->setNotes(notes);
}
