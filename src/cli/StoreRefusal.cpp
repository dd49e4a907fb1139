/*
 * Words a failed opening of a store: SQLite codes become advice, while errors of other domains
 * keep their own description.
 */
#include "cli/StoreRefusal.h"

#include <sqlite3.h>

namespace {

QString reason(const AppError& error)
{
    if (error.domain != QLatin1String("SQLite"))
        return error.description;
    // The low byte is SQLite's primary code, with any detail above it: 266 & 0xff is 10,
    // SQLITE_IOERR.
    switch (error.code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return "another program kept it locked for too long; close the program holding it and try again";
    case SQLITE_NOTADB:
        return "the file is not a Scrivora store";
    case SQLITE_CORRUPT:
        return "the file is damaged";
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return "it cannot be opened here; check that its folder exists and that you may read and write it";
    case SQLITE_READONLY:
        return "it cannot be written; check that you may write it and its folder";
    case SQLITE_FULL:
        return "the disk is full";
    case SQLITE_IOERR:
        return "the disk could not read or write it";
    default:
        // Shows the full code, so the detail masked off above is kept.
        return QString("the database failed with code %1").arg(error.code);
    }
}

} // namespace

QString StoreRefusal::sentence(const QString& what, const QString& path, const AppError& error)
{
    // One arg() call fills all places together, so a "%3" within the path stays as it is.
    return QString("%1 (%2) cannot be opened: %3.").arg(what, path, reason(error));
}
