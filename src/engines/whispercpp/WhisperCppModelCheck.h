#pragma once

#include "model/Result.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Whether a downloaded file is the whisper.cpp model it claims to be: the size the server announced,
// a whole model file of Whisper's shape (every tensor the engine needs, with its shape, and nothing cut
// off), and the listed checksum where there is one. Reads the whole file when a checksum is given, so it
// runs off the main thread.
namespace WhisperCppModelCheck {

Status check(const QString& path, const QString& name, qint64 announcedSize, const std::optional<QByteArray>& sha1);

}
