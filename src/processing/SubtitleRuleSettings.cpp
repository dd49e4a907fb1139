/*
 * Loads and saves the subtitle rules through QSettings, with bounded() applied in both directions,
 * so neither a hand-edited file nor a caller can bring in a value outside the ranges. Missing or
 * unreadable values are replaced before that step by the defaults of SubtitleRules. After a save,
 * the shared notifier tells listeners to load again.
 */
#include "processing/SubtitleRuleSettings.h"

#include <QSettings>

#include <algorithm>
#include <cmath>

namespace {

// load() and save() share these keys. Renaming one makes values already stored under the old name
// read as the default.
const char* const lineLengthKey = "subtitleMaxLineLength";
const char* const linesKey = "subtitleMaxLines";
const char* const charactersPerSecondKey = "subtitleMaxCharactersPerSecond";
const char* const minDurationKey = "subtitleMinDuration";
const char* const maxDurationKey = "subtitleMaxDuration";
const char* const gapKey = "subtitleMinGap";

double within(double value, SubtitleRuleSettings::Range range)
{
    return std::clamp(value, range.lowest, range.highest);
}

// Infinity and NaN can parse as numbers, so they are turned away here: std::clamp would let NaN
// through.
double read(const QSettings& settings, const char* key, double fallback)
{
    bool number = false;
    const double value = settings.value(QLatin1StringView(key)).toDouble(&number);
    return number && std::isfinite(value) ? value : fallback;
}

} // namespace

SubtitleRules SubtitleRuleSettings::load()
{
    const QSettings settings;
    const SubtitleRules defaults;
    SubtitleRules rules;
    // Read as a double and cut to a whole number, so a stored 42.9 becomes 42.
    rules.maxLineLength = int(read(settings, lineLengthKey, defaults.maxLineLength));
    rules.maxLines = int(read(settings, linesKey, defaults.maxLines));
    rules.maxCharactersPerSecond = read(settings, charactersPerSecondKey, defaults.maxCharactersPerSecond);
    rules.minDuration = read(settings, minDurationKey, defaults.minDuration);
    rules.maxDuration = read(settings, maxDurationKey, defaults.maxDuration);
    rules.minGap = read(settings, gapKey, defaults.minGap);
    return bounded(rules);
}

void SubtitleRuleSettings::save(const SubtitleRules& rules)
{
    const SubtitleRules kept = bounded(rules);
    QSettings settings;
    settings.setValue(QLatin1StringView(lineLengthKey), kept.maxLineLength);
    settings.setValue(QLatin1StringView(linesKey), kept.maxLines);
    settings.setValue(QLatin1StringView(charactersPerSecondKey), kept.maxCharactersPerSecond);
    settings.setValue(QLatin1StringView(minDurationKey), kept.minDuration);
    settings.setValue(QLatin1StringView(maxDurationKey), kept.maxDuration);
    settings.setValue(QLatin1StringView(gapKey), kept.minGap);
    // Emitted after the last value is set, so a listener that calls load() gets the complete new
    // set.
    emit notifier().saved();
}

// One instance for the process, made on the first call, so that listeners connect to the same
// object save() emits from.
SubtitleRuleNotifier& SubtitleRuleSettings::notifier()
{
    static SubtitleRuleNotifier instance;
    return instance;
}

SubtitleRules SubtitleRuleSettings::bounded(SubtitleRules rules)
{
    rules.maxLineLength = int(within(rules.maxLineLength, lineLength));
    rules.maxLines = int(within(rules.maxLines, lines));
    rules.maxCharactersPerSecond = within(rules.maxCharactersPerSecond, charactersPerSecond);
    rules.minDuration = within(rules.minDuration, duration);
    // Needs minDuration already clamped. A minimum of 3 with a maximum of 1 gives 3 for both; the
    // two may be equal.
    rules.maxDuration = std::max(within(rules.maxDuration, duration), rules.minDuration);
    rules.minGap = within(rules.minGap, gap);
    return rules;
}
