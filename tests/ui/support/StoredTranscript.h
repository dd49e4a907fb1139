#pragma once

#include <QString>

#include <string>
#include <vector>

// One job's transcript as a second connection reads it from the store file, the way the application
// finds it after a restart: a line of fields for each speaker, segment and word, ids included, sorted,
// so that two readings compare field by field.
std::vector<std::string> storedTranscript(const QString& storePath, const QString& secretsPath, const QString& jobId);
