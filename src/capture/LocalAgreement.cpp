/*
 * Decides which recognised words are final by comparing each hypothesis with the one before.
 * agree() strips what was committed already, commits the prefix shared with m_pending and keeps
 * the rest as the new m_pending; flush() commits that rest unconfirmed. Both use commit(), which
 * updates the tail and end time that dropCommitted() needs for the next hypothesis.
 */
#include "capture/LocalAgreement.h"

#include <algorithm>

namespace {

// Makes "Hello," equal to "hello"; words without any letter or digit all become empty and so
// equal.
QString letters(const QString& text)
{
    QString kept;
    for (const QChar c : text)
        if (c.isLetterOrNumber())
            kept += c.toLower();
    return kept;
}

} // namespace

bool LocalAgreement::sameWord(const LiveWord& a, const LiveWord& b)
{
    return letters(a.text) == letters(b.text);
}

bool LocalAgreement::atSentenceEnd() const
{
    if (m_tail.empty())
        return false;
    const QString text = m_tail.back().text.trimmed();
    return text.endsWith(QLatin1Char('.')) || text.endsWith(QLatin1Char('?')) || text.endsWith(QLatin1Char('!'));
}

void LocalAgreement::dropCommitted(std::vector<LiveWord>& hypothesis) const
{
    // With a committed end of 5.0, a word starting at 4.85 is dropped and one at 4.95 stays.
    std::erase_if(hypothesis, [this](const LiveWord& word) { return word.start < m_committedEnd - timeSlack; });
    if (hypothesis.empty() || m_tail.empty())
        return;
    // The longest run is tried first: after the tail "we go home", the hypothesis "go home now"
    // matches with two words and keeps "now".
    for (int run = std::min<int>({tailWords, int(m_tail.size()), int(hypothesis.size())}); run > 0; --run) {
        const bool repeats = std::equal(m_tail.end() - run, m_tail.end(), hypothesis.begin(), hypothesis.begin() + run,
                                        sameWord);
        if (repeats) {
            hypothesis.erase(hypothesis.begin(), hypothesis.begin() + run);
            return;
        }
    }
}

std::vector<LiveWord> LocalAgreement::agree(std::vector<LiveWord> hypothesis)
{
    dropCommitted(hypothesis);
    std::size_t agreed = 0;
    while (agreed < hypothesis.size() && agreed < m_pending.size() && sameWord(hypothesis[agreed], m_pending[agreed]))
        ++agreed;
    std::vector<LiveWord> committed;
    commit(committed, std::vector<LiveWord>(hypothesis.begin(), hypothesis.begin() + std::ptrdiff_t(agreed)));
    m_pending.assign(hypothesis.begin() + std::ptrdiff_t(agreed), hypothesis.end());
    return committed;
}

std::vector<LiveWord> LocalAgreement::flush()
{
    std::vector<LiveWord> committed;
    commit(committed, m_pending);
    m_pending.clear();
    return committed;
}

void LocalAgreement::commit(std::vector<LiveWord>& into, const std::vector<LiveWord>& words)
{
    for (const LiveWord& word : words) {
        into.push_back(word);
        m_tail.push_back(word);
        m_committedEnd = std::max(m_committedEnd, word.end);
    }
    // Only the last five words are ever compared, so older ones are let go.
    if (m_tail.size() > std::size_t(tailWords))
        m_tail.erase(m_tail.begin(), m_tail.end() - tailWords);
}
