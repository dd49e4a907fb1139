/*
 * Builds the file names of new recordings from a time stamp and, for application recordings, a
 * name made fit for a path.
 */
#include "RecordingFileName.h"

namespace {

constexpr int maxNameBytes = 100;

QString stamp(const QDateTime& when)
{
    return when.toString(QStringLiteral("yyyy-MM-dd HH-mm-ss"));
}

} // namespace

QString RecordingFileName::forMicrophone(const QDateTime& when)
{
    return QStringLiteral("New Recording - ") + stamp(when) + QStringLiteral(".m4a");
}

QString RecordingFileName::forApplication(const QString& applicationName, const QDateTime& when)
{
    return QStringLiteral("New Recording - ") + sanitizedApplicationName(applicationName) + QStringLiteral(" - ") +
           stamp(when) + QStringLiteral(".m4a");
}

QString RecordingFileName::sanitizedApplicationName(const QString& name)
{
    QString safe;
    for (QChar c : name)
        safe.append(c == u'/' || c == u':' || c.category() == QChar::Other_Control ? QChar(u'-') : c);
    safe = safe.trimmed();
    // The limit counts UTF-8 bytes, not characters: 60 letters of two bytes each are cut to 50.
    while (safe.toUtf8().size() > maxNameBytes) {
        // A surrogate pair is removed whole, so no half character remains.
        safe.chop(safe.size() >= 2 && safe.at(safe.size() - 1).isLowSurrogate() ? 2 : 1);
        safe = safe.trimmed();
    }
    return safe;
}
