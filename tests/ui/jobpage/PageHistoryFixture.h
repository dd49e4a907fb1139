#pragma once

#include "JobPageFixture.h"
#include "QmlHarness.h"

#include <QStringList>

#include <string>
#include <vector>

class TranscriptHistory;

// One job's page loaded at the default window size with its undo history, driven as a person does: by
// clicks, keys and typing, with the store read back through a second connection.
class PageHistoryFixture : public JobPageFixture {
protected:
    // Opens and loads the page of the job.
    void show(TranscribeJob* shown);

    QQuickItem* item(const QString& name) const;
    // The first item of this name inside `inside`, searched through the item tree.
    static QQuickItem* itemIn(QQuickItem* inside, const QString& name);
    // The table's row showing the segment at this place in the transcript.
    QQuickItem* row(int index) const;
    std::vector<std::string> stored();
    QStringList texts() const;
    void type(const QString& text);
    void leaveTextFields();
    void key(int key, Qt::KeyboardModifiers modifiers);
    // Ctrl+Z and Ctrl+Shift+Z, with the keyboard out of the text fields.
    void undo();
    void redo();

    QmlHarness qml;
    TranscribeJob* job = nullptr;
    TranscribeJobViewVM* page = nullptr;
    TranscriptHistory* history = nullptr;
};
