/*
 * Holds the table of spoken phrases that act as commands and reduces a recognised word to the form
 * the table uses. The table is built on the first call and lives until the program ends, so the
 * reference stays valid.
 */
#include "dictation/VoiceCommand.h"

const std::vector<VoiceCommand>& englishVoiceCommands()
{
    static const std::vector<VoiceCommand> commands = {
        {{QStringLiteral("new"), QStringLiteral("line")}, VoiceAction::newLine},
        {{QStringLiteral("new"), QStringLiteral("paragraph")}, VoiceAction::newParagraph},
        {{QStringLiteral("period")}, VoiceAction::period},
        {{QStringLiteral("full"), QStringLiteral("stop")}, VoiceAction::period},
        {{QStringLiteral("comma")}, VoiceAction::comma},
        {{QStringLiteral("question"), QStringLiteral("mark")}, VoiceAction::questionMark},
        {{QStringLiteral("exclamation"), QStringLiteral("mark")}, VoiceAction::exclamationMark},
        {{QStringLiteral("scratch"), QStringLiteral("that")}, VoiceAction::scratchThat},
    };
    return commands;
}

// Trims only the ends: " Line." becomes "line", "don't" keeps its apostrophe, and a word of
// punctuation alone becomes empty.
QString commandKey(const QString& word)
{
    qsizetype begin = 0;
    qsizetype end = word.size();
    while (begin < end && (word[begin].isPunct() || word[begin].isSpace()))
        ++begin;
    while (end > begin && (word[end - 1].isPunct() || word[end - 1].isSpace()))
        --end;
    return word.mid(begin, end - begin).toLower();
}
