#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// The SHA-1 checksums that the whisper.cpp source tree we build lists for its published ggml files
// (models/README.md), by model name ("large-v3" for "ggml-large-v3.bin").
class WhisperCppChecksums {
public:
    // Lower-case hex; none for a model the list leaves out.
    static std::optional<QByteArray> forModel(const QString& name);
    // The listed checksum of a file of the whisper.cpp project's own hub repository, found by its path on
    // the hub; a mirror keeps that path. None for files of other repositories.
    static std::optional<QByteArray> forSource(const QUrl& source);
    // Every listed model name, in the list's order.
    static QStringList models();
    // Lists another checksum for a model, or none to go back to the listed one. Tests whose servers give
    // a generated file in place of a listed one name that file's checksum; nothing may download meanwhile.
    static void override(const QString& name, std::optional<QByteArray> sha1);
};
