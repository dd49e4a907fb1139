/*
 * Scans the file from the top and returns the first matching key of the main group.
 */
#include "platform/DesktopEntry.h"

#include <QFile>
#include <QTextStream>

QString DesktopEntry::value(const QString& path, const QString& key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QTextStream lines(&file);
    bool inMainGroup = false;
    // The "=" keeps "Name" from matching "Name[de]=".
    const QString prefix = key + QLatin1Char('=');
    while (!lines.atEnd()) {
        const QString line = lines.readLine().trimmed();
        // Each group header resets the flag, so keys of action groups are skipped.
        if (line.startsWith(QLatin1Char('[')))
            inMainGroup = line == QLatin1String("[Desktop Entry]");
        else if (inMainGroup && line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed();
    }
    return {};
}
