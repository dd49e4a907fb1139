#include "engines/whispercpp/WhisperCppLiveRecognizer.h"

#include <algorithm>
#include <cmath>

Result<std::unique_ptr<LiveRecognizer>> WhisperCppLiveRecognizer::create(const QString& modelPath, Options options)
{
    std::unique_ptr<WhisperCppBridge> bridge = WhisperCppBridge::initWithModelPath(modelPath, false);
    if (!bridge)
        return AppError{QStringLiteral("WhisperCppLiveRecognizer"), 1,
                        QStringLiteral("The model %1 cannot be loaded.").arg(modelPath), {}};
    return std::unique_ptr<LiveRecognizer>(new WhisperCppLiveRecognizer(std::move(bridge), std::move(options)));
}

WhisperCppLiveRecognizer::WhisperCppLiveRecognizer(std::unique_ptr<WhisperCppBridge> bridge, Options options)
    : m_bridge(std::move(bridge)), m_options(std::move(options))
{
}

int WhisperCppLiveRecognizer::audioContextFor(double seconds)
{
    return std::min(1500, int(std::ceil((seconds + 1) * 50)));
}

std::vector<LiveWord> WhisperCppLiveRecognizer::wordsOf(const WhisperCppResult& result, double offset,
                                                        double windowEnd)
{
    std::vector<LiveWord> words;
    for (const WhisperCppSegment& segment : result.segments) {
        for (const WhisperCppWord& token : segment.words) {
            const QString text = token.word.value_or(QString());
            if (text.trimmed().isEmpty())
                continue;
            const double start = std::min(offset + token.start, windowEnd);
            const double end = std::clamp(offset + token.end, start, windowEnd);
            if (words.empty() || text.startsWith(QLatin1Char(' ')))
                words.push_back({text.startsWith(QLatin1Char(' ')) ? text : QLatin1Char(' ') + text, start, end});
            else {
                words.back().text += text;
                words.back().end = end;
            }
        }
    }
    return words;
}

Result<std::vector<LiveWord>> WhisperCppLiveRecognizer::decode()
{
    m_fresh = 0;
    Result<WhisperCppResult> result = m_bridge->decodeWindow(m_window, m_options.decode, m_options.threads,
                                                             audioContextFor(windowSeconds()));
    if (!result)
        return result.error();
    return wordsOf(result.value(), m_windowStart, m_windowStart + windowSeconds());
}

Result<LiveUpdate> WhisperCppLiveRecognizer::accept(std::span<const float> samples)
{
    LiveUpdate update;
    m_window.insert(m_window.end(), samples.begin(), samples.end());
    m_fresh += samples.size();
    if (double(m_fresh) < m_options.stepSeconds * sampleRate || windowSeconds() < minWindowSeconds) {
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
    if (windowSeconds() + m_options.stepSeconds > maxWindowSeconds) {
        std::vector<LiveWord> forced = m_agreement.flush();
        update.committed.insert(update.committed.end(), forced.begin(), forced.end());
        trimTo(std::max(m_agreement.committedEnd(), m_windowStart + windowSeconds() - m_options.stepSeconds));
    }
    update.tentative = m_agreement.tentative();
    return update;
}

void WhisperCppLiveRecognizer::trimTo(double seconds)
{
    const auto drop = std::size_t(std::clamp((seconds - m_windowStart) * sampleRate, 0.0, double(m_window.size())));
    m_window.erase(m_window.begin(), m_window.begin() + std::ptrdiff_t(drop));
    m_windowStart += double(drop) / sampleRate;
}

Result<LiveUpdate> WhisperCppLiveRecognizer::finish()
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
    m_windowStart += windowSeconds();
    m_window.clear();
    m_fresh = 0;
    return update;
}

Result<LiveUpdate> WhisperCppLiveRecognizer::breakOff()
{
    LiveUpdate update{m_agreement.flush(), {}};
    m_windowStart += windowSeconds();
    m_window.clear();
    m_fresh = 0;
    return update;
}

void WhisperCppLiveRecognizer::skip(double seconds)
{
    m_windowStart += windowSeconds() + seconds;
    m_window.clear();
    m_fresh = 0;
}
