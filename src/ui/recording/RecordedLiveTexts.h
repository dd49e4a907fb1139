#pragma once

#include <QObject>
#include <QString>

// The live text of each recording made in this run, by the recording's file, held in memory only: a job's
// page shows it until its own transcript arrives, and it is never stored.
class RecordedLiveTexts : public QObject {
    Q_OBJECT
public:
    static void keep(const QString& path, const QString& text);
    // Empty when the recording had no live text.
    static QString textFor(const QString& path);
    // Tells of each text kept, which may come after the recording's job was made.
    static RecordedLiveTexts& events();

signals:
    void kept(const QString& path);

private:
    using QObject::QObject;
};
