#pragma once

#include <QString>

// One query's output from the sqlite3 tool on a store another process has open: a read-only reader, so the
// running application's writes are never held up or refused, as opening a second ModelContext could.
// Empty when the file or its tables are not there yet.
QString queryStore(const QString& storePath, const QString& sql);
