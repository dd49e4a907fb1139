/*
 * Passes newly committed words through the formatter and carries out the resulting edits on the
 * channel in order. It keeps two texts: m_dictated follows what the target holds, and m_untyped
 * collects what could not be typed after the first failure.
 */
#include "dictation/DictationSession.h"

#include <vector>

DictationSession::DictationSession(TypingChannel& channel) : m_channel(channel)
{
}

Status DictationSession::update(const LiveTranscript& transcript)
{
    const std::vector<LiveWord>& committed = transcript.committed();
    if (committed.size() <= m_committedSeen)
        return std::nullopt;
    const std::vector<LiveWord> fresh(committed.begin() + long(m_committedSeen), committed.end());
    // Counted before typing, so a failure never feeds the same words to the formatter twice. With
    // 5 seen and 7 committed, words 5 and 6 are fresh.
    m_committedSeen = committed.size();
    return apply(m_formatter.add(fresh));
}

Status DictationSession::finish()
{
    const Status typed = apply(m_formatter.finish());
    // The channel is released even when typing failed; the typing error is the one reported first.
    const Status released = m_channel.release();
    return typed ? typed : released;
}

Status DictationSession::apply(const std::vector<DictationEdit>& edits)
{
    Status outcome;
    for (const DictationEdit& edit : edits) {
        // Once typing failed, the target no longer follows: the rest is kept for the clipboard.
        if (m_failed) {
            m_untyped = withoutLastCharacters(m_untyped, edit.erase) + edit.text;
            continue;
        }
        outcome = edit.erase > 0 ? m_channel.erase(edit.erase) : std::nullopt;
        if (!outcome) {
            // Shortened as soon as the erase succeeds, so m_dictated still matches the target if
            // typing the new text then fails.
            m_dictated = withoutLastCharacters(m_dictated, edit.erase);
            if (!edit.text.isEmpty())
                outcome = m_channel.type(edit.text);
        }
        if (outcome) {
            m_failed = true;
            m_untyped = edit.text;
        } else {
            m_dictated += edit.text;
        }
    }
    // Only the batch in which typing first fails returns the error; later batches just add to
    // m_untyped and return none.
    return outcome;
}
