#pragma once

#include "model/Result.h"

#include <QString>

// A folder in a place every user may write to (the temporary folder), made and kept for this user alone:
// another user who made it first could read what is put there or put something in its place.
namespace PrivateFolder {

// The folder at path, made with mode 0700 when missing. An error names what is wrong when the path is not
// a folder, belongs to another user, or others may enter it.
Result<QString> ensure(const QString& path);
// The same checks on a folder that must already be there, such as the session's runtime folder.
Result<QString> check(const QString& path);

} // namespace PrivateFolder
