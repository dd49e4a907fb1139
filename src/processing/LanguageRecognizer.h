#pragma once

#include <QString>

#include <optional>

// The language recogniser: the dominant language of a text as a BCP 47 code (en, de, ja, zh-Hans...)
// and how much of the text it accounts for (0 to 1). Backed by the Compact Language Detector 2.
class LanguageRecognizer {
public:
    struct Hypothesis {
        QString language;
        double probability = 0;
    };

    // Nothing when the text is empty or no language stands out.
    static std::optional<Hypothesis> dominantLanguage(const QString& text);
};
