#pragma once

#include <QString>

// Where ffmpeg is taken from: the application's own "resources/ffmpeg", then "/usr/local/bin/ffmpeg", then PATH.
class FFmpegLocator {
public:
    // The first executable candidate; "/usr/local/bin/ffmpeg" when there is none, so a missing tool is named in messages.
    static QString locate();
};
