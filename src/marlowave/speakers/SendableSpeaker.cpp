/*
 * Picks the text shown for a speaker, named or not.
 */
#include "SendableSpeaker.h"

namespace marlowave {

std::string SendableSpeaker::displayName() const
{
    return name.empty() ? "Speaker #" + std::to_string(id) : name;
}

}
