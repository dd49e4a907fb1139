#pragma once

#include <QString>
#include <QStringList>

#include <vector>

enum class VoiceAction { newLine, newParagraph, period, comma, questionMark, exclamationMark, scratchThat };

// A phrase that, spoken while dictating, acts instead of being typed.
struct VoiceCommand {
    QStringList words;
    VoiceAction action;
};

// The English commands, in the order the Dictation page lists them.
const std::vector<VoiceCommand>& englishVoiceCommands();

// A recognised word as a command compares it: lower case, without the punctuation an engine put around it.
QString commandKey(const QString& word);
