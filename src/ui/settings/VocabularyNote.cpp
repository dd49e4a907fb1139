/*
 * Words the note shown beside the vocabulary field. The model's type picks one of three paths: a
 * whisper.cpp fit, a Sottovox fit, or a sentence saying the engine takes no vocabulary.
 */
#include "ui/settings/VocabularyNote.h"

#include "engines/runners/SottovoxPrompt.h"
#include "engines/whispercpp/WhisperCppDecoding.h"
#include "engines/whispercpp/WhisperCppPrompt.h"
#include "model/SottovoxModel.h"
#include "model/Vocabulary.h"

namespace VocabularyNote {

namespace {

// Reached only for types that text() does not handle itself; the default covers those without a
// name here.
QString engineName(ModelType type)
{
    switch (type) {
    case ModelType::marlowave: return QStringLiteral("Parakeet");
    case ModelType::apple: return QStringLiteral("PocketSphinx");
    default: return QStringLiteral("this model's engine");
    }
}

}

// The count is the engines' own cautious one, so it tells before a model loads what a run will use.
QString text(const SottovoxModel* model, const QString& vocabulary)
{
    const QStringList terms = Vocabulary::terms(vocabulary);
    // With no model the note is worded as for whisper.cpp.
    const ModelType type = model ? model->modelType() : ModelType::whisperCpp;
    if (type == ModelType::whisperCpp) {
        if (terms.isEmpty())
            return {};
        // The fixed initial prompt goes into the fit along with the terms; the Sottovox fit below
        // starts from an empty prompt.
        return Vocabulary::usageText(Vocabulary::fit(QString::fromUtf8(WhisperCppDecoding::initialPrompt), terms,
                                                     WhisperCppPrompt::catalogueTokenLimit,
                                                     {Vocabulary::cautiousTokenCount}));
    }
    if (type == ModelType::whisper) {
        if (terms.isEmpty())
            return {};
        return Vocabulary::usageText(
            Vocabulary::fit(QString(), terms, SottovoxPrompt::tokenLimit, {Vocabulary::cautiousTokenCount}));
    }
    return QStringLiteral("%1 cannot use a vocabulary: only Whisper models (whisper.cpp and Sottovox) take it.")
        .arg(engineName(type));
}

}
