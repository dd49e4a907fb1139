#pragma once

#include "ui/sidepanel/SidePanelServices.h"

#include <QObject>

// The Notes tab: the editor writes the job's notes, and every change of them saves once.
class NotesVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString notes READ notes WRITE setNotes NOTIFY notesChanged)

public:
    NotesVM(const SidePanelServices& services, QObject* parent = nullptr);

    QString notes() const;
    void setNotes(const QString& notes);

signals:
    void notesChanged();

private:
    SidePanelServices m_services;
};
