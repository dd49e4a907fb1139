/*
 * Answers every request with an error, calling done before respond returns, and makes this the
 * model that systemDefault hands out.
 */
#include "ai/UnavailableLanguageModel.h"

void UnavailableLanguageModel::respond(const QString&, const QString&, double, Completion done)
{
    done(AppError{"OnDeviceLanguageModel", 1, "No on-device language model is available on this system.", {}});
}

std::shared_ptr<OnDeviceLanguageModel> OnDeviceLanguageModel::systemDefault()
{
    return std::make_shared<UnavailableLanguageModel>();
}
