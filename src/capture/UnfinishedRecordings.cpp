/*
 * Keeps a list of recordings in progress in the application's settings. begin() adds an entry,
 * end() removes it by path, and takeLeftovers() returns what an earlier run left behind. That last
 * call has to come before the first begin() of a run, since it can't tell a current recording from
 * an abandoned one.
 */
#include "UnfinishedRecordings.h"

#include <QFileInfo>
#include <QSettings>
#include <QVariantMap>

namespace {

const QString key = QStringLiteral("unfinishedRecordings");

QVariantList stored()
{
    return QSettings().value(key).toList();
}

// Written through at once: the process may be gone a moment later.
void store(const QVariantList& recordings)
{
    QSettings settings;
    if (recordings.isEmpty())
        settings.remove(key);
    else
        settings.setValue(key, recordings);
    settings.sync();
}

} // namespace

void UnfinishedRecordings::begin(const Entry& recording)
{
    QVariantMap entry{{QStringLiteral("path"), recording.path}};
    if (recording.appName)
        entry.insert(QStringLiteral("appName"), *recording.appName);
    QVariantList recordings = stored();
    recordings.append(entry);
    store(recordings);
}

void UnfinishedRecordings::end(const QString& path)
{
    QVariantList recordings = stored();
    // Paths are compared as plain strings, so end() needs the same spelling begin() was given;
    // duplicates go together.
    recordings.removeIf([&](const QVariant& entry) { return entry.toMap().value(QStringLiteral("path")) == path; });
    store(recordings);
}

QList<UnfinishedRecordings::Entry> UnfinishedRecordings::takeLeftovers()
{
    QList<Entry> leftovers;
    for (const QVariant& value : stored()) {
        const QVariantMap entry = value.toMap();
        Entry recording{entry.value(QStringLiteral("path")).toString(), std::nullopt};
        // The key's presence decides, not its value: an empty name still marks an application's
        // recording.
        if (entry.contains(QStringLiteral("appName")))
            recording.appName = entry.value(QStringLiteral("appName")).toString();
        if (QFileInfo(recording.path).isFile())
            leftovers.append(recording);
    }
    // Entries whose file is gone are forgotten here as well.
    store({});
    return leftovers;
}
