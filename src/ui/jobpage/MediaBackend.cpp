/*
 * Defines the abstract player's virtual destructor out of line, as the default one.
 */
#include "ui/jobpage/MediaBackend.h"

MediaBackend::~MediaBackend() = default;
