#pragma once

#include "processing/SubtitleRules.h"

#include <QObject>

// Emits saved() after each save of the rules.
class SubtitleRuleNotifier : public QObject {
    Q_OBJECT
signals:
    void saved();
};

// The subtitle rules the user chose in Settings → Subtitles, kept in the application's settings file and
// read alike by the job page, the exports and scrivora-cli. A value missing or out of range reads as its default.
class SubtitleRuleSettings {
public:
    // The range each value may take.
    struct Range {
        double lowest;
        double highest;
    };
    static constexpr Range lineLength{20, 120};
    static constexpr Range lines{1, 4};
    static constexpr Range charactersPerSecond{5, 40};
    static constexpr Range duration{0.1, 20};
    static constexpr Range gap{0, 2};

    static SubtitleRules load();
    // Saves the rules and tells every reader in this process through notifier().
    static void save(const SubtitleRules& rules);
    static SubtitleRuleNotifier& notifier();
    // The rules with each value brought into its range; maxDuration is kept above minDuration.
    static SubtitleRules bounded(SubtitleRules rules);
};
