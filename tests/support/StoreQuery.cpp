/*
 * Runs the sqlite3 tool once per call and waits for it; a failed start, a hang or an error exit
 * gives an empty string, as does a query without rows.
 */
#include "StoreQuery.h"

#include "HangCeiling.h"

#include <QProcess>

QString queryStore(const QString& storePath, const QString& sql)
{
    QProcess sqlite;
    sqlite.start(QStringLiteral("sqlite3"), {QStringLiteral("-readonly"), storePath, sql});
    if (!sqlite.waitForFinished(hangCeilingMs) || sqlite.exitCode() != 0)
        return {};
    return QString::fromUtf8(sqlite.readAllStandardOutput()).trimmed();
}
