#pragma once

#include "model/LanguageOption.h"
#include "model/Result.h"

#include <QString>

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
    // The row named by id or display name (in any case) among the engine's rows, or all rows.
    static SottovoxModel* find(AppSession& session, const std::optional<QString>& engine, const QString& name);
};
