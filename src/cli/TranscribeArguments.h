#pragma once

#include "cli/TranscribeOptions.h"

#include <QStringList>

#include <variant>

// The arguments of `transcribe` (those after the command's name) read into options. What is wrong with
// them is a usage error: a sentence naming the option.
class TranscribeArguments {
public:
    struct UsageError {
        QString message;
    };
    struct HelpAsked {};
    using Outcome = std::variant<TranscribeOptions, UsageError, HelpAsked>;

    static Outcome parse(const QStringList& arguments);
    // "txt", "pdf", ... as --format names them.
    static std::optional<ExportFormat> formatNamed(const QString& name);
    static QString formatName(ExportFormat format);
};
