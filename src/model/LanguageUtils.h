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

    // The languages a catalogue row is offered, for pickers and jobs alike: the whole table without a row
    // and for whisper.cpp rows (multilingual ggml models, which the table does not list); else the
    // languages whose forModels holds the row's id exactly, within the row's own offered languages if it has them.
    static QList<LanguageOption> languagesForModel(const SottovoxModel* model);

    // The row whose code equals the given one (case-sensitive).
    static std::optional<LanguageOption> findLanguage(const QString& code);
};
