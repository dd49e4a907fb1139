#pragma once

#include "model/LanguageOption.h"
#include "model/TranslateEngine.h"

#include <QList>

// Target languages of the two translation engines; forModels stays empty.
class TranslateLanguageUtils {
public:
    TranslateLanguageUtils() = delete;

    static const QList<LanguageOption>& appleTranslationLanguages();
    static const QList<LanguageOption>& deepLLanguages();

    // The table a job offers for its translation engine.
    static const QList<LanguageOption>& languagesFor(TranslateEngine engine);
};
