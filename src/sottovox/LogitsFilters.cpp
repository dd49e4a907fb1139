/*
 * Masks logits in place before a token is chosen, each filter by its own rule over half-open id
 * ranges. Most rules depend on how many tokens exist already, compared with the index where
 * sampling begins. The timestamp filter is the involved one: it first applies the pairing and
 * ordering rules, then compares what remains of the timestamps with the best remaining text token.
 */
#include "LanguageLogitsFilter.h"
#include "LogProbabilities.h"
#include "LogitsView.h"
#include "SuppressBlankFilter.h"
#include "SuppressTokensFilter.h"
#include "TimestampRulesFilter.h"

#include <cmath>

namespace sottovox {

void SuppressTokensFilter::maskLogits(const mlrt::MultiArray& logits, const std::vector<std::int64_t>&) const
{
    const LogitsView view(logits);
    for (std::int64_t token : m_suppressTokens)
        view.forbid(token, token + 1);
}

void SuppressBlankFilter::maskLogits(const mlrt::MultiArray& logits, const std::vector<std::int64_t>& tokens) const
{
    // Applies at the first sampled position only; later on, blanks and the end token are allowed.
    if (std::int64_t(tokens.size()) != m_sampleBegin)
        return;
    const LogitsView view(logits);
    view.forbid(m_specialTokens.whitespaceToken, m_specialTokens.whitespaceToken + 1);
    view.forbid(m_specialTokens.endToken, m_specialTokens.endToken + 1);
}

LanguageLogitsFilter::LanguageLogitsFilter(const std::set<std::int64_t>& allLanguageTokens, std::int64_t logitsDim,
                                           std::int64_t sampleBegin)
    : m_sampleBegin(sampleBegin)
{
    // Collects the gaps between the language tokens. Tokens {3, 4, 7} with logitsDim 10 give [0,
    // 3), [5, 7) and [8, 10); the neighbours 3 and 4 leave no empty range between them.
    std::int64_t begin = 0;
    for (std::int64_t language : allLanguageTokens) {
        // The set is sorted, so the remaining tokens lie beyond the logits too.
        if (language >= logitsDim)
            break;
        if (language > begin)
            m_nonLanguageRanges.emplace_back(begin, language);
        begin = language + 1;
    }
    if (begin < logitsDim)
        m_nonLanguageRanges.emplace_back(begin, logitsDim);
}

void LanguageLogitsFilter::maskLogits(const mlrt::MultiArray& logits, const std::vector<std::int64_t>& tokens) const
{
    if (std::int64_t(tokens.size()) < m_sampleBegin)
        return;
    const LogitsView view(logits);
    for (const auto& [begin, end] : m_nonLanguageRanges)
        view.forbid(begin, end);
}

std::optional<std::int64_t> TimestampRulesFilter::firstSampleIndex(const std::vector<std::int64_t>& tokens) const
{
    if (!m_isModelMultilingual)
        return m_sampleBegin;
    // Sampling starts after the task token, but never before m_sampleBegin. Without a task token
    // among the first three there is no start, and maskLogits leaves the logits alone.
    for (size_t k = 0; k < 3 && k < tokens.size(); ++k)
        if (tokens[k] == m_specialTokens.transcribeToken || tokens[k] == m_specialTokens.translateToken)
            return std::max(std::int64_t(k) + 1, m_sampleBegin);
    return std::nullopt;
}

void TimestampRulesFilter::maskLogits(const mlrt::MultiArray& logits, const std::vector<std::int64_t>& tokens) const
{
    const std::optional<std::int64_t> begin = firstSampleIndex(tokens);
    const std::int64_t n = std::int64_t(tokens.size());
    if (!begin || n < *begin)
        return;
    const std::int64_t s = *begin;
    const std::int64_t t = m_specialTokens.timeTokenBegin;
    const LogitsView view(logits);
    view.forbid(m_specialTokens.noTimestampsToken, m_specialTokens.noTimestampsToken + 1);
    if (n > s) {
        const bool lastIsTimestamp = tokens[size_t(n - 1)] >= t;
        // A lone sampled token counts as having a timestamp before it, so an opening timestamp
        // must be followed by something other than a timestamp.
        const bool penultimateIsTimestamp = n - s == 1 || tokens[size_t(n - 2)] >= t;
        if (lastIsTimestamp && penultimateIsTimestamp)
            view.forbid(t, view.count());
        const bool closedText = lastIsTimestamp && !penultimateIsTimestamp;
        // A timestamp right after text needs its partner or the end, so ids below endToken are
        // ruled out.
        if (closedText)
            view.forbid(0, m_specialTokens.endToken);
        for (std::int64_t i = n - 1; i >= s; --i)
            if (tokens[size_t(i)] >= t) {
                // Timestamps must not run backwards. With t = 100 and 105 as the latest, a
                // timestamp that just closed text may be repeated, so [100, 105) is forbidden;
                // otherwise the next must be later and [100, 106) is.
                view.forbid(t, closedText ? tokens[size_t(i)] : tokens[size_t(i)] + 1);
                break;
            }
    } else if (m_maxInitialTimestampIndex) {
        // An index of 50 leaves t to t + 50 open for the first timestamp.
        view.forbid(t + *m_maxInitialTimestampIndex + 1, view.count());
    }
    // This must come after the masks above, because tokens they forbid should carry no weight in
    // the comparison.
    if (timestampMassDominates(logits, t))
        view.forbid(0, t);
}

// Compares log(sum of timestamp probabilities) with the best text log-probability; the shared
// normalisation of the log-softmax cancels, so only the timestamp range needs exponentials.
bool TimestampRulesFilter::timestampMassDominates(const mlrt::MultiArray& logits, std::int64_t timeTokenBegin)
{
    const LogitsView view(logits);
    const float bestText = LogProbabilities::maximum(view, 0, timeTokenBegin);
    const LogProbabilities::Normaliser stamps = LogProbabilities::normalise(view, timeTokenBegin, view.count());
    // Two timestamps at logit 2.0 sum to 2.0 + log 2, about 2.69, and so beat a text token at 2.5
    // that neither beats alone.
    const float timestampMass = stamps.maximum + stamps.logSum;
    // With all timestamps forbidden the maximum is -inf and the mass is not a number, so text
    // stays selectable.
    if (!std::isfinite(stamps.maximum))
        return false;
    return timestampMass > bestText;
}

} // namespace sottovox
