/*
 * Fills one reusable buffer with successive audio windows, shifting the overlap when it can and
 * otherwise reading the whole window.
 */
#include "SegmentationWindow.h"

#include <algorithm>

namespace marlowave {

void SegmentationWindow::fill(const StreamingAudioSampleSource& source, std::int64_t start)
{
    const auto length = static_cast<std::int64_t>(m_buffer.size());
    // Reuse needs an earlier fill, a step shorter than the window and a start exactly one step on;
    // any other start takes the full read.
    const bool follows = !m_empty && m_step < length && m_previousStart + m_step == start;
    m_empty = false;
    m_previousStart = start;
    if (!follows) {
        fillFully(source, start);
        return;
    }
    const std::int64_t keep = length - m_step;
    // Copying towards the front is valid for overlapping ranges. With length 10 and step 4,
    // samples 4 to 9 move to 0 to 5.
    std::copy(m_buffer.begin() + m_step, m_buffer.end(), m_buffer.begin());
    const std::int64_t tailStart = start + keep;
    const std::int64_t remaining = source.sampleCount() - tailStart;
    const std::int64_t copied = std::clamp<std::int64_t>(remaining, 0, m_step);
    if (copied > 0)
        source.copySamples(m_buffer.data() + keep, tailStart, copied);
    // Clears stale samples that the source could not replace.
    std::fill(m_buffer.begin() + keep + copied, m_buffer.end(), 0.0f);
}

void SegmentationWindow::fillFully(const StreamingAudioSampleSource& source, std::int64_t start)
{
    const auto length = static_cast<std::int64_t>(m_buffer.size());
    const std::int64_t available = std::clamp<std::int64_t>(source.sampleCount() - start, 0, length);
    if (available > 0)
        source.copySamples(m_buffer.data(), start, available);
    std::fill(m_buffer.begin() + available, m_buffer.end(), 0.0f);
}

}
