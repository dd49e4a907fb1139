/*
 * Runs ICU regular expressions over UTF-8 strings by converting text to UTF-16 for matching and
 * converting the result back. The constructor compiles the pattern once, and both replace methods
 * make a fresh matcher from it per call, so calls share no match state. When no matcher can be
 * made, they return the text unchanged.
 */
#include "IcuRegex.h"

#include <unicode/regex.h>

#include <stdexcept>

namespace marlowave {
namespace {

icu::UnicodeString unicode(const std::string& text)
{
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string utf8(const icu::UnicodeString& text)
{
    std::string out;
    text.toUTF8String(out);
    return out;
}

}

IcuRegex::IcuRegex(const std::string& pattern, bool caseInsensitive)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    m_pattern.reset(icu::RegexPattern::compile(unicode(pattern), caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0, parseError, status));
    // Throwing here means the replace methods, which use m_pattern unchecked, never run on a
    // pattern that failed to compile.
    if (U_FAILURE(status))
        throw std::logic_error("regular expression does not compile: " + pattern);
}

// Defined here because the header only forward-declares RegexPattern, and unique_ptr needs the
// complete type to delete it.
IcuRegex::~IcuRegex() = default;
IcuRegex::IcuRegex(IcuRegex&&) noexcept = default;
IcuRegex& IcuRegex::operator=(IcuRegex&&) noexcept = default;

std::string IcuRegex::replaceEach(const std::string& text, const Replacer& replacer) const
{
    const icu::UnicodeString input = unicode(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(m_pattern->matcher(input, status));
    if (U_FAILURE(status))
        return text;
    icu::UnicodeString output;
    int32_t copied = 0;
    while (matcher->find(status) && U_SUCCESS(status)) {
        const int32_t start = matcher->start(status);
        const int32_t end = matcher->end(status);
        Match match;
        for (int32_t group = 0; group <= matcher->groupCount(); ++group) {
            // ICU reports a start of -1 for a group that took no part, which keeps it distinct
            // from one that matched empty text.
            if (matcher->start(group, status) < 0)
                match.groups.emplace_back();
            else
                match.groups.emplace_back(utf8(matcher->group(group, status)));
        }
        // char32At joins a surrogate pair into one code point.
        if (end < input.length())
            match.following = static_cast<char32_t>(input.char32At(end));
        // For "a1b" matching "1", this copies "a", the replacement follows, and copied becomes 2,
        // so the final append adds "b".
        output.append(input, copied, start - copied);
        output.append(unicode(replacer(match)));
        copied = end;
    }
    output.append(input, copied, input.length() - copied);
    return utf8(output);
}

std::string IcuRegex::replaceAll(const std::string& text, const std::string& replacementTemplate) const
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString input = unicode(text);  // the matcher keeps a reference to it
    std::unique_ptr<icu::RegexMatcher> matcher(m_pattern->matcher(input, status));
    if (U_FAILURE(status))
        return text;
    const icu::UnicodeString result = matcher->replaceAll(unicode(replacementTemplate), status);
    return U_FAILURE(status) ? text : utf8(result);
}

std::string IcuRegex::escaped(const std::string& literal)
{
    static const std::string metacharacters = "\\^$.|?*+()[]{}-/ #&~";
    std::string out;
    for (char c : literal) {
        if (metacharacters.find(c) != std::string::npos)
            out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

}
