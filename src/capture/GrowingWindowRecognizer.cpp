/*
 * Gathers samples in a window and decodes the whole of it again after each step of new audio,
 * passing the words to the agreement, which splits them into committed and tentative. Whenever
 * audio leaves the window its start moves on by the same length, so word times keep counting over
 * the whole recording.
 */
#include "capture/GrowingWindowRecognizer.h"

#include <algorithm>

Result<std::vector<LiveWord>> GrowingWindowRecognizer::decode()
{
    // Reset even if the decode fails, so the next try waits for another full step.
    m_fresh = 0;
    return decodeWindow(m_window, m_windowStart);
}

Result<LiveUpdate> GrowingWindowRecognizer::accept(std::span<const float> samples)
{
    LiveUpdate update;
    m_window.insert(m_window.end(), samples.begin(), samples.end());
    m_fresh += samples.size();
    if (double(m_fresh) < m_stepSeconds * sampleRate || windowSeconds() < minWindowSeconds) {
        update.tentative = m_agreement.tentative();
        return update;
    }
    Result<std::vector<LiveWord>> hypothesis = decode();
    if (!hypothesis)
        return hypothesis.error();
    update.committed = m_agreement.agree(std::move(hypothesis).value());
    if (m_agreement.atSentenceEnd())
        trimTo(m_agreement.committedEnd());
    // A window that reaches the limit gives up its oldest hypothesis: no other would come to agree with it.
    if (windowSeconds() + m_stepSeconds > maxWindowSeconds) {
        std::vector<LiveWord> forced = m_agreement.flush();
        update.committed.insert(update.committed.end(), forced.begin(), forced.end());
        // At most one step of audio stays: with a step of 2, a window from 10 to 39 is cut to
        // start at 37, or at the committed end if that is later.
        trimTo(std::max(m_agreement.committedEnd(), m_windowStart + windowSeconds() - m_stepSeconds));
    }
    update.tentative = m_agreement.tentative();
    return update;
}

void GrowingWindowRecognizer::trimTo(double seconds)
{
    // A time before the window drops nothing, and one past its end drops it all.
    const auto drop = std::size_t(std::clamp((seconds - m_windowStart) * sampleRate, 0.0, double(m_window.size())));
    m_window.erase(m_window.begin(), m_window.begin() + std::ptrdiff_t(drop));
    m_windowStart += double(drop) / sampleRate;
}

void GrowingWindowRecognizer::clear(double gapSeconds)
{
    m_windowStart += windowSeconds() + gapSeconds;
    m_window.clear();
    m_fresh = 0;
}

Result<LiveUpdate> GrowingWindowRecognizer::finish()
{
    LiveUpdate update;
    if (m_fresh > 0 && windowSeconds() >= minWindowSeconds) {
        Result<std::vector<LiveWord>> hypothesis = decode();
        if (!hypothesis)
            return hypothesis.error();
        update.committed = m_agreement.agree(std::move(hypothesis).value());
    }
    std::vector<LiveWord> rest = m_agreement.flush();
    update.committed.insert(update.committed.end(), rest.begin(), rest.end());
    clear(0);
    return update;
}

Result<LiveUpdate> GrowingWindowRecognizer::breakOff()
{
    LiveUpdate update{m_agreement.flush(), {}};
    clear(0);
    return update;
}

void GrowingWindowRecognizer::skip(double seconds)
{
    clear(seconds);
}
