#pragma once

#include "model/Result.h"

#include <QByteArray>
#include <QString>

// Writes a file the user chose whole or not at all, by the rule the package tools keep too: the bytes go
// to a new file beside the destination, every write and the sync are checked, and the new file is renamed
// over the destination. A link at the destination is replaced itself, never written through; a folder,
// device, FIFO or socket there is refused. A failure removes the new file and says why.
class WholeFileWriter {
public:
    // The error's userInfo key of the reason alone ("No space left on device"), for a caller's own sentence.
    static constexpr const char* reasonKey = "reason";

    static Status write(const QString& path, const QByteArray& data);
    // Whether anything holds the name: a file, a folder, or a link, even one that leads nowhere.
    static bool isTaken(const QString& path);
};
