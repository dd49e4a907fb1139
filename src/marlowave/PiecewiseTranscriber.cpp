/*
 * Transcribes a recording in pieces and rebuilds timed words from tokens. m_partial carries the
 * unfinished word from one transcribePiece call to the next, so pieces must come in recording
 * order, with finish called after the last.
 */
#include "PiecewiseTranscriber.h"

#include <algorithm>

namespace marlowave {

namespace {

std::string withoutLeadingSpace(const std::string& token)
{
    return !token.empty() && token.front() == ' ' ? token.substr(1) : token;
}

}

Result<PiecewiseTranscriber::Piece> PiecewiseTranscriber::transcribePiece(std::vector<float> samples, std::int64_t offsetSamples)
{
    const double rate = double(m_manager.config().sampleRate);
    const double offset = double(offsetSamples) / rate;
    // Taken before the padding below, so token times that fall in the added silence are clamped to
    // the real end.
    const double realEnd = offset + double(samples.size()) / rate;
    if (std::int64_t(samples.size()) < AsrManager::minimumSamples)
        samples.resize(std::size_t(AsrManager::minimumSamples), 0.0f);
    auto result = m_manager.transcribe(samples, AudioSource::microphone);
    if (!result)
        return result.error();
    Piece piece{result->text, offset, realEnd, {}};
    for (const TokenTiming& timing : result->tokenTimings.value_or(std::vector<TokenTiming>{})) {
        const double start = std::min(offset + timing.startTime, realEnd);
        const double end = std::min(offset + timing.endTime, realEnd);
        const bool opensWord = !timing.token.empty() && timing.token.front() == ' ';
        // A leading space starts a word: " hel", "lo", " wor" completes "hello" and holds "wor",
        // which a spaceless token in the next piece would extend.
        if (opensWord || !m_partial) {
            if (m_partial && !m_partial->text.empty())
                piece.words.push_back(*m_partial);
            m_partial = Word{withoutLeadingSpace(timing.token), start, end};
        } else {
            m_partial->text += timing.token;
            m_partial->end = std::max(m_partial->end, end);
        }
    }
    return piece;
}

std::optional<PiecewiseTranscriber::Word> PiecewiseTranscriber::finish()
{
    std::optional<Word> last;
    if (m_partial && !m_partial->text.empty())
        last = m_partial;
    // Clears the held word so that it cannot leak into a following recording.
    m_partial.reset();
    return last;
}

}
