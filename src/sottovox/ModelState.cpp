/*
 * Turns a state into display text by using the enumerator's value as an array index, so the texts
 * must stay in the order of the enum.
 */
#include "ModelState.h"

namespace sottovox {

std::string description(ModelState state)
{
    static const char* const texts[] = {"Unloading",    "Unloaded",    "Loading",     "Loaded",
                                        "Specializing", "Specialized", "Downloading", "Downloaded"};
    return texts[static_cast<int>(state)];
}

} // namespace sottovox
