/*
 * Holds the latest live text of each recording path in one table for the whole process and signals
 * when it changes.
 */
#include "ui/recording/RecordedLiveTexts.h"

#include <QHash>

namespace {

QHash<QString, QString>& texts()
{
    static QHash<QString, QString> byPath;
    return byPath;
}

} // namespace

void RecordedLiveTexts::keep(const QString& path, const QString& text)
{
    // Empty text never replaces kept words, and repeating the same text signals nothing.
    if (path.isEmpty() || text.isEmpty() || texts().value(path) == text)
        return;
    texts().insert(path, text);
    emit events().kept(path);
}

QString RecordedLiveTexts::textFor(const QString& path)
{
    return texts().value(path);
}

RecordedLiveTexts& RecordedLiveTexts::events()
{
    static RecordedLiveTexts notifier;
    return notifier;
}
