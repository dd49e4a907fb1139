/*
 * Applies updates to a recording's words by appending the committed ones and replacing the
 * tentative ones.
 */
#include "capture/LiveTranscript.h"

void LiveTranscript::apply(const LiveUpdate& update)
{
    m_committed.insert(m_committed.end(), update.committed.begin(), update.committed.end());
    m_tentative = update.tentative;
}

void LiveTranscript::clear()
{
    m_committed.clear();
    m_tentative.clear();
}

QString LiveTranscript::committedText() const
{
    return text(m_committed);
}

QString LiveTranscript::tentativeText() const
{
    return text(m_tentative);
}

QString LiveTranscript::text(const std::vector<LiveWord>& words)
{
    QString joined;
    // Words carry their own leading space, so no separator is added.
    for (const LiveWord& word : words)
        joined += word.text;
    return joined.trimmed();
}
