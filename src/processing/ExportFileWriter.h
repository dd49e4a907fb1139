#pragma once

#include "model/Result.h"

#include <QByteArray>
#include <QString>

// Writes an export file whole or not at all: through a temporary file that then replaces the target.
class ExportFileWriter {
public:
    static Status write(const QString& path, const QByteArray& data);
};
