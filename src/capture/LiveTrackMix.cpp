#include "capture/LiveTrackMix.h"

#include "capture/LiveRecognizer.h"

#include <algorithm>

void LiveTrackMix::add(int track, std::span<const float> samples)
{
    std::deque<float>& pending = m_pending[track];
    pending.insert(pending.end(), samples.begin(), samples.end());
}

std::vector<float> LiveTrackMix::take()
{
    std::size_t shortest = SIZE_MAX;
    std::size_t longest = 0;
    for (const auto& [track, pending] : m_pending) {
        shortest = std::min(shortest, pending.size());
        longest = std::max(longest, pending.size());
    }
    const auto wait = std::size_t(waitSeconds * LiveRecognizer::sampleRate);
    if (m_pending.empty())
        return {};
    return mix(longest > shortest + wait ? longest - wait : shortest);
}

std::vector<float> LiveTrackMix::drain()
{
    std::size_t longest = 0;
    for (const auto& [track, pending] : m_pending)
        longest = std::max(longest, pending.size());
    return mix(longest);
}

void LiveTrackMix::clear()
{
    for (auto& [track, pending] : m_pending)
        pending.clear();
}

std::vector<float> LiveTrackMix::mix(std::size_t count)
{
    std::vector<float> out(count, 0.0f);
    const float share = m_pending.empty() ? 1.0f : 1.0f / float(m_pending.size());
    for (auto& [track, pending] : m_pending) {
        const std::size_t taken = std::min(count, pending.size());
        for (std::size_t i = 0; i < taken; ++i)
            out[i] += pending[i] * share;
        pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(taken));
    }
    return out;
}
