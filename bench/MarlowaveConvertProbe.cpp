// Converts an audio file with marlowave's converter and writes the 16 kHz mono floats to stdout, so
// it does the same work as `ffmpeg -ac 1 -ar 16000 -f f32le -`.
#include "marlowave/AudioConverter.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: marlowave_convert_probe FILE\n");
        return 2;
    }
    auto samples = marlowave::AudioConverter().resampleAudioFile(argv[1]);
    if (!samples) {
        std::fprintf(stderr, "%s\n", samples.error().message.c_str());
        return 1;
    }
    std::fwrite(samples->data(), sizeof(float), samples->size(), stdout);
    return 0;
}
