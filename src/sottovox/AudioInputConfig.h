/*
 * Holds the channel mode for audio input, summing channels by default.
 */
#pragma once

#include "ChannelMode.h"

namespace sottovox {

struct AudioInputConfig {
    using ChannelMode = sottovox::ChannelMode;

    ChannelMode channelMode = ChannelMode::sumChannels();
};

} // namespace sottovox
