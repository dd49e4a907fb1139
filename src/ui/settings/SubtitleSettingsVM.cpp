/*
 * Keeps one set of subtitle rules, loaded on construction, and offers its values one by one to the
 * page. Each setter copies the set, changes one value and passes the copy to store(), which
 * bounds, saves and announces it.
 */
#include "ui/settings/SubtitleSettingsVM.h"

#include "processing/SubtitleRuleSettings.h"

#include <cmath>

SubtitleSettingsVM::SubtitleSettingsVM(QObject* parent) : QObject(parent), m_rules(SubtitleRuleSettings::load())
{
}

// The field shows the value kept, so a value out of range is replaced by its bound there too.
void SubtitleSettingsVM::store(SubtitleRules rules)
{
    m_rules = SubtitleRuleSettings::bounded(rules);
    SubtitleRuleSettings::save(m_rules);
    emit changed();
}

void SubtitleSettingsVM::setMaxLineLength(int value)
{
    SubtitleRules rules = m_rules;
    rules.maxLineLength = value;
    store(rules);
}

void SubtitleSettingsVM::setMaxLines(int value)
{
    SubtitleRules rules = m_rules;
    rules.maxLines = value;
    store(rules);
}

void SubtitleSettingsVM::setMaxCharactersPerSecond(double value)
{
    SubtitleRules rules = m_rules;
    // NaN and infinity are replaced by the kept value before bounding. store() still runs, so
    // changed() makes the field show that value again.
    rules.maxCharactersPerSecond = std::isfinite(value) ? value : m_rules.maxCharactersPerSecond;
    store(rules);
}

void SubtitleSettingsVM::setMinDuration(double value)
{
    SubtitleRules rules = m_rules;
    rules.minDuration = std::isfinite(value) ? value : m_rules.minDuration;
    store(rules);
}

void SubtitleSettingsVM::setMaxDuration(double value)
{
    SubtitleRules rules = m_rules;
    rules.maxDuration = std::isfinite(value) ? value : m_rules.maxDuration;
    store(rules);
}

int SubtitleSettingsVM::minGapMs() const
{
    // The rules hold the gap in seconds: 83 ms is stored as 0.083, and rounding instead of
    // truncating brings back 83 despite binary fractions.
    return int(std::lround(m_rules.minGap * 1000));
}

void SubtitleSettingsVM::setMinGapMs(int value)
{
    SubtitleRules rules = m_rules;
    rules.minGap = value / 1000.0;
    store(rules);
}

void SubtitleSettingsVM::restoreDefaults()
{
    // Default-constructed rules take the same path as an edit, so they are bounded and saved too.
    store(SubtitleRules{});
}
