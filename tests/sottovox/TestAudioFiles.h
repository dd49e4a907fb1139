/*
 * Generates sound files from a function of channel and frame, so that a test knows each sample it
 * should read back. The constructor makes the folder, write() adds a file and returns its path,
 * and sine() supplies a ready generator. Returned paths stop being valid when the object is
 * destroyed, since the folder goes with it.
 */
#pragma once

#include <cmath>
#include <filesystem>
#include <functional>
#include <sndfile.h>
#include <stdexcept>
#include <string>
#include <vector>

// Writes generated audio files into a fresh folder that disappears with the fixture.
class TestAudioFiles {
public:
    TestAudioFiles()
    {
        // mkdtemp overwrites the six X characters in place, so it needs this writable string.
        std::string pattern = (std::filesystem::temp_directory_path() / "sottovox-audio-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("no temporary folder");
        m_folder = pattern;
    }
    ~TestAudioFiles() { std::filesystem::remove_all(m_folder); }

    std::string path(const std::string& name) const { return (m_folder / name).string(); }

    // `channel(c, frame)` gives each sample; the file is written as `format` (a libsndfile format).
    std::string write(const std::string& name, int rate, int channels, long frames,
                      const std::function<float(int, long)>& channel, int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT) const
    {
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = channels;
        info.format = format;
        std::string file = path(name);
        SNDFILE* out = sf_open(file.c_str(), SFM_WRITE, &info);
        if (!out)
            throw std::runtime_error(std::string("cannot write ") + file + ": " + sf_strerror(nullptr));
        std::vector<float> block;
        // Blocks bound the memory used: 100000 frames go out as 65536 and then 34464. The
        // generator gets start + i, so the signal runs on across block borders.
        for (long start = 0; start < frames; start += 65536) {
            long count = std::min<long>(65536, frames - start);
            // Samples are interleaved: in stereo, channel 1 of frame 3 is at index 7.
            block.resize(static_cast<std::size_t>(count * channels));
            for (long i = 0; i < count; ++i)
                for (int c = 0; c < channels; ++c)
                    block[static_cast<std::size_t>(i * channels + c)] = channel(c, start + i);
            sf_writef_float(out, block.data(), count);
        }
        sf_close(out);
        return file;
    }

    static std::function<float(int, long)> sine(double frequency, int rate, float amplitude = 0.5f)
    {
        // Captures by value, as the function outlives this call. The channel is ignored, so all
        // channels carry the same wave.
        return [=](int, long frame) {
            return amplitude * static_cast<float>(std::sin(2 * M_PI * frequency * frame / rate));
        };
    }

private:
    std::filesystem::path m_folder;
};
