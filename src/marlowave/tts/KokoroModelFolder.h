#pragma once

#include "marlowave/Error.h"
#include "marlowave/Result.h"

#include <string>
#include <vector>

namespace marlowave {

// The Kokoro folder under a models root, made or completed from its sources. Files already in it stay:
// besides what a conversion writes it holds voices, a vocabulary and a lexicon that may have come
// another way, and whatever the user put there.
namespace KokoroModelFolder {

// When one of the named compiled models is missing, converts the sources in a staging folder and
// moves in every file the Kokoro folder lacks.
Status complete(const std::string& directory, const std::vector<std::string>& modelNames);
// Removes the compiled model a failed load names, when it is one of the named ones; nothing else.
void purgeFailedModel(const std::string& directory, const std::vector<std::string>& modelNames, const Error& failure);

}

}
