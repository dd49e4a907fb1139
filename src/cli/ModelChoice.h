#pragma once

#include "model/LanguageOption.h"
#include "model/Result.h"

#include <QString>

#include <memory>
#include <optional>

class AppSession;
class SottovoxModel;

// The catalogue row and language a run's jobs take: those named on the command line, else the app's
// default model and language, chosen as the job start chooses them.
struct ModelChoice {
    SottovoxModel* row = nullptr;
    LanguageOption language;

    // Refused with a sentence saying what to do: an unknown model, one of another engine, one not
    // downloaded, no downloaded model at all, or a language the model does not offer.
    static Result<ModelChoice> choose(AppSession& session, const std::optional<QString>& engine,
                                      const std::optional<QString>& model, const std::optional<QString>& language);
    // A whisper.cpp model file of the user's, none of the catalogue's: refused unless it is a whole model of
    // Whisper's shape, as a downloaded one is checked. The row stands for the file and is no record of the store.
    static Result<std::unique_ptr<SottovoxModel>> ownFile(const QString& path);
    // The language for the row: the one named, else the app's default, refused when the model lacks it.
    static Result<ModelChoice> withLanguage(AppSession& session, SottovoxModel* row, const std::optional<QString>& language);
    // The row named by id or display name (in any case) among the engine's rows, or all rows.
    static SottovoxModel* find(AppSession& session, const std::optional<QString>& engine, const QString& name);
};
