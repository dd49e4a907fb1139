#pragma once

#include "processing/SubtitleRules.h"

#include <QObject>

// The Subtitles page: the subtitle rules the job page marks, Fix Timing and the exports follow. Each value
// is kept within its range and saved at once.
class SubtitleSettingsVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(int maxLineLength READ maxLineLength WRITE setMaxLineLength NOTIFY changed)
    Q_PROPERTY(int maxLines READ maxLines WRITE setMaxLines NOTIFY changed)
    Q_PROPERTY(double maxCharactersPerSecond READ maxCharactersPerSecond WRITE setMaxCharactersPerSecond NOTIFY changed)
    Q_PROPERTY(double minDuration READ minDuration WRITE setMinDuration NOTIFY changed)
    Q_PROPERTY(double maxDuration READ maxDuration WRITE setMaxDuration NOTIFY changed)
    // The gap between cues in milliseconds, as people set it.
    Q_PROPERTY(int minGapMs READ minGapMs WRITE setMinGapMs NOTIFY changed)

public:
    explicit SubtitleSettingsVM(QObject* parent = nullptr);

    int maxLineLength() const { return m_rules.maxLineLength; }
    void setMaxLineLength(int value);
    int maxLines() const { return m_rules.maxLines; }
    void setMaxLines(int value);
    double maxCharactersPerSecond() const { return m_rules.maxCharactersPerSecond; }
    void setMaxCharactersPerSecond(double value);
    double minDuration() const { return m_rules.minDuration; }
    void setMinDuration(double value);
    double maxDuration() const { return m_rules.maxDuration; }
    void setMaxDuration(double value);
    int minGapMs() const;
    void setMinGapMs(int value);

    Q_INVOKABLE void restoreDefaults();

signals:
    void changed();

private:
    void store(SubtitleRules rules);

    SubtitleRules m_rules;
};
