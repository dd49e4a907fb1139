/*
 * Refuses tokens holding control characters, whether typed or taken from the environment, and
 * explains why in shared wording.
 */
#include "model/HubTokenValidation.h"

#include "model/HubAccessToken.h"

#include <algorithm>

namespace {

const QString problem = QStringLiteral("holds a line break or another control character, which no request may carry");

bool holdsControlCharacter(const QString& text)
{
    // The range is 0x00 to 0x1F plus 0x7F, so a tab (0x09) is refused and a space (0x20) passes.
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
}

}

std::optional<QString> HubTokenValidation::refusal(const QString& token)
{
    if (!holdsControlCharacter(token))
        return std::nullopt;
    return QStringLiteral("The model hub token ") + problem + QStringLiteral(". Enter it again without it.");
}

std::optional<QString> HubTokenValidation::environmentRefusal()
{
    const std::optional<QString> variable = HubAccessToken::environmentVariable();
    // The value is tested, but the message gives only the variable's name.
    if (!variable || !holdsControlCharacter(qEnvironmentVariable(qPrintable(*variable))))
        return std::nullopt;
    return *variable + QStringLiteral(" ") + problem + QStringLiteral(". Set it again without it.");
}
