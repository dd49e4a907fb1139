/*
 * Converts speaker dates to UTC text and back. Whole seconds go through the C calendar functions,
 * which know no fractions, while the fraction is carried separately as nanoseconds.
 */
#include "SpeakerDateText.h"

#include <cstdio>
#include <ctime>
#include <regex>

namespace marlowave {

using namespace std::chrono;

std::string speakerDateText(SpeakerDate date)
{
    const auto nanos = time_point_cast<nanoseconds>(date);
    // Rounding down rather than toward zero keeps the fraction non-negative before 1970: -0.25 s
    // becomes second -1 with a fraction of 750000000.
    const auto wholeSeconds = floor<seconds>(nanos);
    const auto fraction = (nanos - wholeSeconds).count();
    const std::time_t time = system_clock::to_time_t(time_point_cast<system_clock::duration>(wholeSeconds));
    std::tm parts{};
    gmtime_r(&time, &parts);
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%09lldZ", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, static_cast<long long>(fraction));
    return text;
}

std::optional<SpeakerDate> parseSpeakerDate(std::string_view text)
{
    static const std::regex form(R"((\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.(\d{1,9}))?Z)");
    std::match_results<std::string_view::const_iterator> match;
    if (!std::regex_match(text.begin(), text.end(), match, form))
        return std::nullopt;
    std::tm parts{};
    parts.tm_year = std::stoi(match.str(1)) - 1900;
    parts.tm_mon = std::stoi(match.str(2)) - 1;
    parts.tm_mday = std::stoi(match.str(3));
    parts.tm_hour = std::stoi(match.str(4));
    parts.tm_min = std::stoi(match.str(5));
    parts.tm_sec = std::stoi(match.str(6));
    // The pattern checks only digit counts, so ranges are checked here. Second 60 is let through
    // for leap seconds, and timegm carries it into the next minute.
    if (parts.tm_mon > 11 || parts.tm_mday < 1 || parts.tm_mday > 31 || parts.tm_hour > 23 || parts.tm_min > 59
        || parts.tm_sec > 60)
        return std::nullopt;
    const std::time_t time = timegm(&parts);
    std::string digits = match.str(7);
    // Padding on the right turns ".5" into 500000000 ns, and an absent fraction into zero.
    digits.resize(9, '0');
    const auto date = system_clock::from_time_t(time);
    return time_point_cast<SpeakerDate::duration>(date + nanoseconds(std::stoll(digits)));
}

}
