#pragma once

#include "capture/LiveWord.h"

#include <vector>

// Commits what two consecutive hypotheses over a growing window agree on: the longest common prefix of
// their words past what is already committed. A hypothesis may start over audio whose words were committed
// (the window is trimmed only at a sentence end), so its words before the committed end, and an opening run
// that repeats the committed tail, are dropped first.
class LocalAgreement {
public:
    // Takes the newest hypothesis (times in recording seconds); returns the words it commits.
    std::vector<LiveWord> agree(std::vector<LiveWord> hypothesis);
    // Commits the rest of the last hypothesis: no other will follow over its audio.
    std::vector<LiveWord> flush();
    // The last hypothesis's words after the committed ones.
    const std::vector<LiveWord>& tentative() const { return m_pending; }
    double committedEnd() const { return m_committedEnd; }
    // The last committed word ends a sentence.
    bool atSentenceEnd() const;

    // Words compare by their letters and digits, case aside.
    static bool sameWord(const LiveWord& a, const LiveWord& b);

private:
    static constexpr int tailWords = 5;
    // Time stamps of one word move by this much between hypotheses.
    static constexpr double timeSlack = 0.1;

    void dropCommitted(std::vector<LiveWord>& hypothesis) const;
    void commit(std::vector<LiveWord>& into, const std::vector<LiveWord>& words);

    std::vector<LiveWord> m_pending;
    std::vector<LiveWord> m_tail;
    double m_committedEnd = 0;
};
