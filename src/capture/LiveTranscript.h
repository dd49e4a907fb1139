#pragma once

#include "capture/LiveWord.h"

#include <QString>

#include <vector>

// The live text of one recording: committed words, which only ever grow, and the tentative words after them.
class LiveTranscript {
public:
    void apply(const LiveUpdate& update);
    void clear();

    const std::vector<LiveWord>& committed() const { return m_committed; }
    const std::vector<LiveWord>& tentative() const { return m_tentative; }
    QString committedText() const;
    QString tentativeText() const;
    bool isEmpty() const { return m_committed.empty() && m_tentative.empty(); }

    // The words run together, without the space before the first.
    static QString text(const std::vector<LiveWord>& words);

private:
    std::vector<LiveWord> m_committed;
    std::vector<LiveWord> m_tentative;
};
