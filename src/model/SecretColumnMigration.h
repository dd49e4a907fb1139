#pragma once

#include "model/AppError.h"

#include <QList>

class SecretStore;
class SqliteDatabase;

// Moves the API keys that older stores kept in clear in their records' columns into the secret store,
// once: a column is emptied only after its key has been stored (or the secret store already held a
// key for that record, which is the newer one). A key that cannot be moved stays where it is.
class SecretColumnMigration {
public:
    // The keys that could not be moved, one error each.
    static QList<AppError> run(SqliteDatabase& database, SecretStore& secrets);
};
