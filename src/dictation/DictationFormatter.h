#pragma once

#include "capture/LiveWord.h"
#include "dictation/DictationEdit.h"
#include "dictation/VoiceCommand.h"

#include <deque>
#include <vector>

// Turns committed words into what a typist would type: words spaced, sentence starts capitalised, voice
// commands acted on and never typed. A phrase is what was said between pauses; "scratch that" removes the
// last phrase typed. A word that may begin a command is held until the next word shows whether it does.
class DictationFormatter {
public:
    explicit DictationFormatter(std::vector<VoiceCommand> commands = englishVoiceCommands());

    // The words committed since the last call, each with the space before it.
    std::vector<DictationEdit> add(const std::vector<LiveWord>& words);
    // At the end of dictation: words held as the start of a command are typed after all.
    std::vector<DictationEdit> finish();

    // A silence at least this long (in seconds) between two words ends a phrase.
    static constexpr double phraseGapSeconds = 1.0;

private:
    struct State {
        bool lineStart = true;
        bool sentenceStart = true;
    };
    struct Phrase {
        int typed = 0;
        State before;
    };
    struct HeldWord {
        QString text;
        bool startsPhrase = false;
    };

    std::vector<DictationEdit> drain(bool finishing);
    const VoiceCommand* matchCommand(size_t* length) const;
    bool mayBecomeCommand() const;
    void typeWord(const QString& word);
    void act(VoiceAction action);
    void put(const QString& text);
    void scratch();
    void erase(int characters);

    std::vector<VoiceCommand> m_commands;
    std::deque<HeldWord> m_held;
    std::vector<Phrase> m_phrases;
    bool m_phraseOpen = false;
    State m_state;
    double m_lastEnd = -1;
    std::vector<DictationEdit> m_out;
};
