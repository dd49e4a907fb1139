#pragma once

#include "model/Result.h"

#include "mlrt/HubDigest.h"

#include <QString>

// Whether a downloaded file is the whisper.cpp model it claims to be: the size the server announced,
// a whole model file of Whisper's shape (every tensor the engine needs, with its shape, and nothing cut
// off), and the digest it must match. Reads the whole file, so it runs off the main thread.
namespace WhisperCppModelCheck {

Status check(const QString& path, const QString& name, qint64 announcedSize, const mlrt::HubDigest& digest);
// The part of the check a file with no announced size or digest can have: a whole model of Whisper's shape.
Status checkShape(const QString& path, const QString& name);

}
