#pragma once

#include "model/LanguageOption.h"

#include <QList>

#include <optional>

class SottovoxModel;

// The transcription languages and the lookups over them.
class LanguageUtils {
public:
    LanguageUtils() = delete;

    // All 98 rows in display order, "auto" first.
    static const QList<LanguageOption>& whisperLanguages();

    // The whole table without a row; else the languages whose forModels holds the row's id exactly.
    static QList<LanguageOption> languagesForModel(const SottovoxModel* model);
    static QList<LanguageOption> languagesForModel(const std::optional<QString>& modelId);

    // The row whose code equals the given one (case-sensitive).
    static std::optional<LanguageOption> findLanguage(const QString& code);
};
