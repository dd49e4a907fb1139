#pragma once

#include "Result.h"
#include "TranscriptionResult.h"

#include <string>

namespace sottovox {

// Saves one result as a file in a folder. A write returns the file's absolute file URL, or the reason it
// failed; it never throws and never leaves half a file: the text goes to a side file renamed over the target.
class ResultWriting {
public:
    struct Failure {
        std::string message;
    };
    using Outcome = Result<std::string, Failure>;

    explicit ResultWriting(std::string outputDir) : m_outputDir(std::move(outputDir)) {}
    virtual ~ResultWriting() = default;

    const std::string& outputDir() const { return m_outputDir; }
    // `file` is a name without extension; one that could leave the folder is made a plain name first.
    virtual Outcome write(const TranscriptionResult& result, const std::string& file) const = 0;

    // Milliseconds are truncated; hours appear from one hour on unless always asked for.
    static std::string formatTime(float seconds, bool alwaysIncludeHours, const std::string& decimalMarker);
    static std::string srtEntry(std::int64_t number, float start, float end, const std::string& text);
    static std::string vttEntry(float start, float end, const std::string& text);

    // No "/" or NUL, never "", "." or "..".
    static std::string sanitizedFileName(const std::string& name);

protected:
    Outcome writeText(const std::string& file, const std::string& extension, const std::string& text) const;
    // One entry per word of segments with words, else one for the segment.
    template <typename Entry>
    static std::string entries(const TranscriptionResult& result, Entry&& entry);

private:
    std::string m_outputDir;
};

template <typename Entry>
std::string ResultWriting::entries(const TranscriptionResult& result, Entry&& entry)
{
    std::string text;
    for (const TranscriptionSegment& segment : result.segments()) {
        if (segment.words && !segment.words->empty()) {
            for (const WordTiming& word : *segment.words)
                text += entry(word.start, word.end, word.word);
        } else {
            text += entry(segment.start, segment.end, segment.text);
        }
    }
    return text;
}

} // namespace sottovox
