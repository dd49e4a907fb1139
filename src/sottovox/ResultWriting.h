#pragma once

#include "Result.h"
#include "TranscriptionResult.h"

#include <optional>
#include <string>

namespace sottovox {

// Saves one result as a file in a folder. A write returns the file's absolute file URL, or the reason it
// failed; it never throws and never leaves half a file: the text replaces the target whole.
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
    // Why a write of `file` would fail, told before the work that makes the result: the folder is missing
    // or not writable, or the target exists and is not a regular file.
    std::optional<Failure> checkTarget(const std::string& file) const;

    // Milliseconds are truncated; hours appear from one hour on unless always asked for.
    static std::string formatTime(float seconds, bool alwaysIncludeHours, const std::string& decimalMarker);
    static std::string srtEntry(std::int64_t number, float start, float end, const std::string& text);
    static std::string vttEntry(float start, float end, const std::string& text);

    // No "/" or NUL, never "", "." or "..".
    static std::string sanitizedFileName(const std::string& name);

protected:
    // The written file's extension, dot included.
    virtual std::string extension() const = 0;
    Outcome writeText(const std::string& file, const std::string& text) const;
    // One entry per word of segments with words, else one for the segment.
    template <typename Entry>
    static std::string entries(const TranscriptionResult& result, Entry&& entry);

private:
    Outcome targetPath(const std::string& file) const;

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
