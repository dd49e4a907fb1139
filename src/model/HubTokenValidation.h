#pragma once

#include <QString>

#include <optional>

// Whether a model-hub token can go into a request: a line break or another control character in it would
// end the Authorization header and let the token add headers of its own, so such a token is refused where
// it is entered and where it is read.
namespace HubTokenValidation {

// Why the token cannot be used; nothing when it can.
std::optional<QString> refusal(const QString& token);
// The same for the token of the variable that overrides the user's, naming the variable.
std::optional<QString> environmentRefusal();

}
