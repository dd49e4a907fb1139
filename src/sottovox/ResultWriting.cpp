/*
 * Formats SRT and VTT subtitle entries and writes finished text into the output folder. writeText
 * resolves the target with targetPath, replaces that file and returns its URL. checkTarget
 * resolves the same path but only asks whether it can be replaced, so it can run before there is
 * text to write. Failures are returned as values with a message.
 */
#include "ResultWriting.h"

#include <mlrt/FileReplacement.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace sottovox {

namespace {

// Times outside what a subtitle can show (negative, not a number, beyond 2^31 hours) print as their bound.
std::int64_t wholePart(float value)
{
    // Written as a negation because comparisons with NaN are false, so NaN also gives 0.
    if (!(value > 0))
        return 0;
    // Converting a float beyond the integer's range is undefined, so the cap comes before the
    // cast.
    return value >= 9.0e15f ? std::int64_t(9.0e15) : std::int64_t(value);
}

std::string fileUrl(const std::filesystem::path& path)
{
    static const char* hex = "0123456789ABCDEF";
    std::string url = "file://";
    // Works on bytes, so a space becomes %20 and a UTF-8 "é" becomes %C3%A9. The unsigned type
    // keeps c >> 4 within 0 to 15.
    for (unsigned char c : path.string()) {
        if (std::isalnum(c) || std::strchr("/-._~", c)) {
            url += char(c);
        } else {
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
    return url;
}

} // namespace

std::string ResultWriting::formatTime(float seconds, bool alwaysIncludeHours, const std::string& decimalMarker)
{
    // Infinity becomes 0 here as well, before fmod, which would turn it into NaN.
    const float s = std::isfinite(seconds) && seconds > 0 ? seconds : 0.0f;
    const std::int64_t hours = wholePart(s / 3600.0f);
    // Each fmod strips the larger units: 3661.5 gives 1 hour, then 1 minute, 1 second and 500
    // milliseconds.
    const std::int64_t minutes = wholePart(std::fmod(s, 3600.0f) / 60.0f);
    const std::int64_t secs = wholePart(std::fmod(s, 60.0f));
    // Cut off, not rounded, so 59.9996 shows 59 seconds and 999 milliseconds and nothing has to
    // carry over.
    const std::int64_t milliseconds = wholePart((s - std::floor(s)) * 1000.0f);
    char text[96];
    if (hours <= 0 && !alwaysIncludeHours)
        std::snprintf(text, sizeof text, "%02lld:%02lld%s%03lld", (long long)minutes, (long long)secs,
                      decimalMarker.c_str(), (long long)milliseconds);
    else
        std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld%s%03lld", (long long)hours, (long long)minutes,
                      (long long)secs, decimalMarker.c_str(), (long long)milliseconds);
    return text;
}

std::string ResultWriting::srtEntry(std::int64_t number, float start, float end, const std::string& text)
{
    // SRT wants hours and a comma, so 2.5 prints as "00:00:02,500"; in a VTT entry it is
    // "00:02.500".
    return std::to_string(number) + "\n" + formatTime(start, true, ",") + " --> " + formatTime(end, true, ",") + "\n" +
           text + "\n\n";
}

std::string ResultWriting::vttEntry(float start, float end, const std::string& text)
{
    return formatTime(start, false, ".") + " --> " + formatTime(end, false, ".") + "\n" + text + "\n\n";
}

std::string ResultWriting::sanitizedFileName(const std::string& name)
{
    std::string plain = name;
    // A slash would point into a subfolder and a NUL would end the path early. Different names can
    // meet on one file: "a/b" and "a_b" both give "a_b".
    for (char& c : plain)
        if (c == '/' || c == '\0')
            c = '_';
    if (plain.empty() || plain == "." || plain == "..")
        return "_";
    return plain;
}

ResultWriting::Outcome ResultWriting::targetPath(const std::string& file) const
{
    std::error_code error;
    // The error_code overload reports a failure without throwing. A relative folder is resolved
    // against the current directory at each call.
    const std::filesystem::path folder = std::filesystem::absolute(m_outputDir, error);
    if (error)
        return Failure{"Cannot resolve " + m_outputDir + ": " + error.message()};
    // The extension is appended, not swapped, so "talk.mp3" keeps its ".mp3" in front of it.
    return (folder / (sanitizedFileName(file) + extension())).string();
}

std::optional<ResultWriting::Failure> ResultWriting::checkTarget(const std::string& file) const
{
    const Outcome target = targetPath(file);
    if (!target)
        return target.error();
    if (mlrt::Status usable = mlrt::checkReplaceable(target.value()); !usable)
        return Failure{usable.error().message};
    return std::nullopt;
}

ResultWriting::Outcome ResultWriting::writeText(const std::string& file, const std::string& text) const
{
    const Outcome target = targetPath(file);
    if (!target)
        return target;
    if (mlrt::Status written = mlrt::replaceFile(target.value(), text); !written)
        return Failure{written.error().message};
    return fileUrl(target.value());
}

} // namespace sottovox
