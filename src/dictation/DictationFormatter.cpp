/*
 * Turns recognised words into edits for the target, acting on spoken commands among them. add()
 * queues words and drain() takes them from the front, either as a command or as a word to type
 * with its space and capital. Everything typed passes through put(), which counts it per phrase,
 * so that scratch() can erase the last phrase and restore the state before it. Words that may
 * still grow into a command wait in the queue until more arrive or finish() forces them out.
 */
#include "dictation/DictationFormatter.h"

#include <algorithm>
#include <utility>

namespace {

// Counts code points, the unit withoutLastCharacters() removes, so that an erasure matches what
// was typed.
int characterCount(const QString& text)
{
    return int(text.toUcs4().size());
}

QString capitalised(const QString& word)
{
    if (word.isEmpty())
        return word;
    return word.left(1).toUpper() + word.mid(1);
}

bool endsSentence(const QString& word)
{
    // Closing quotes and brackets are passed over first: a word ending in a full stop and then a
    // quote still ends the sentence.
    qsizetype end = word.size();
    while (end > 0 && QStringLiteral("\"')]»”’").contains(word[end - 1]))
        --end;
    return end > 0 && QStringLiteral(".?!…").contains(word[end - 1]);
}

}

DictationFormatter::DictationFormatter(std::vector<VoiceCommand> commands) : m_commands(std::move(commands))
{
}

std::vector<DictationEdit> DictationFormatter::add(const std::vector<LiveWord>& words)
{
    for (const LiveWord& word : words) {
        const QString text = word.text.trimmed();
        if (text.isEmpty())
            continue;
        // The pause is measured from the end of the previous word to the start of this one; a
        // negative m_lastEnd means there is none to measure from.
        const bool startsPhrase = m_lastEnd >= 0 && word.start - m_lastEnd >= phraseGapSeconds;
        m_held.push_back(HeldWord{text, startsPhrase});
        m_lastEnd = word.end;
    }
    return drain(false);
}

std::vector<DictationEdit> DictationFormatter::finish()
{
    return drain(true);
}

std::vector<DictationEdit> DictationFormatter::drain(bool finishing)
{
    while (!m_held.empty()) {
        size_t length = 0;
        const VoiceCommand* command = matchCommand(&length);
        // A complete command is acted on at once. Otherwise the words wait while they match the
        // start of a longer command, unless this is the last drain.
        if (!command && !finishing && mayBecomeCommand())
            break;
        // Closed before the command runs, so a scratch spoken after a pause removes the phrase
        // before the pause.
        if (m_held.front().startsPhrase)
            m_phraseOpen = false;
        if (command) {
            act(command->action);
            m_held.erase(m_held.begin(), m_held.begin() + long(length));
        } else {
            typeWord(m_held.front().text);
            m_held.pop_front();
        }
    }
    // Hands the edits over and empties the list: what a later call erases from them must then be
    // erased in the target.
    return std::exchange(m_out, {});
}

const VoiceCommand* DictationFormatter::matchCommand(size_t* length) const
{
    const VoiceCommand* best = nullptr;
    for (const VoiceCommand& command : m_commands) {
        const size_t size = size_t(command.words.size());
        // The longest match wins, and of equally long ones the first in the list.
        if (size > m_held.size() || (best && size <= *length))
            continue;
        bool matches = true;
        for (size_t i = 0; i < size && matches; ++i)
            matches = commandKey(m_held[i].text) == command.words[qsizetype(i)];
        if (matches) {
            best = &command;
            *length = size;
        }
    }
    return best;
}

bool DictationFormatter::mayBecomeCommand() const
{
    for (const VoiceCommand& command : m_commands) {
        if (size_t(command.words.size()) <= m_held.size())
            continue;
        bool prefix = true;
        for (size_t i = 0; i < m_held.size() && prefix; ++i)
            prefix = commandKey(m_held[i].text) == command.words[qsizetype(i)];
        if (prefix)
            return true;
    }
    return false;
}

void DictationFormatter::typeWord(const QString& word)
{
    const QString space = m_state.lineStart ? QString() : QStringLiteral(" ");
    put(space + (m_state.sentenceStart ? capitalised(word) : word));
    m_state.lineStart = false;
    m_state.sentenceStart = endsSentence(word);
}

void DictationFormatter::act(VoiceAction action)
{
    switch (action) {
    case VoiceAction::newLine:
        put(QStringLiteral("\n"));
        // sentenceStart stays as it was: after a line break in mid-sentence the next word gets
        // neither a space nor a capital.
        m_state.lineStart = true;
        return;
    case VoiceAction::newParagraph:
        put(QStringLiteral("\n\n"));
        m_state = State{};
        return;
    case VoiceAction::period:
    case VoiceAction::questionMark:
    case VoiceAction::exclamationMark:
        put(action == VoiceAction::period ? QStringLiteral(".") : action == VoiceAction::questionMark ? QStringLiteral("?") : QStringLiteral("!"));
        m_state = State{false, true};
        return;
    case VoiceAction::comma:
        put(QStringLiteral(","));
        m_state = State{false, false};
        return;
    case VoiceAction::scratchThat:
        scratch();
        return;
    }
}

void DictationFormatter::put(const QString& text)
{
    if (!m_phraseOpen) {
        // Keeps the state from before the phrase's first text, so callers must call put() before
        // they change m_state.
        m_phrases.push_back(Phrase{0, m_state});
        m_phraseOpen = true;
    }
    m_phrases.back().typed += characterCount(text);
    if (m_out.empty())
        m_out.push_back(DictationEdit{});
    m_out.back().text += text;
}

void DictationFormatter::scratch()
{
    if (m_phraseOpen && !m_phrases.empty() && m_phrases.back().typed == 0)
        m_phrases.pop_back();
    // Whatever is typed next opens a new phrase, and a repeated scratch goes one phrase further
    // back.
    m_phraseOpen = false;
    if (m_phrases.empty())
        return;
    const Phrase last = m_phrases.back();
    m_phrases.pop_back();
    erase(last.typed);
    m_state = last.before;
}

void DictationFormatter::erase(int characters)
{
    // Text not typed yet is dropped rather than typed and erased.
    while (characters > 0 && !m_out.empty() && !m_out.back().text.isEmpty()) {
        // Say 8 characters must go, " one" was handed out earlier and " two" is still pending: the
        // 4 pending ones are dropped here, and the other 4 become an erasure below.
        const int pending = characterCount(m_out.back().text);
        const int dropped = std::min(pending, characters);
        m_out.back().text = withoutLastCharacters(m_out.back().text, dropped);
        characters -= dropped;
        if (m_out.back().text.isEmpty() && m_out.back().erase == 0)
            m_out.pop_back();
    }
    if (characters == 0)
        return;
    // An edit erases before it types, so the rest joins the last edit only if that has no text.
    if (m_out.empty() || !m_out.back().text.isEmpty())
        m_out.push_back(DictationEdit{});
    m_out.back().erase += characters;
}
