#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class RegexPattern;
U_NAMESPACE_END

namespace marlowave {

// An ICU regular expression over UTF-8 text: word boundaries, look-ahead and case folding as ICU has them.
class IcuRegex {
public:
    struct Match {
        // Group 0 is the whole match; a group that took no part is absent.
        std::vector<std::optional<std::string>> groups;
        // The character right after the match, when there is one.
        std::optional<char32_t> following;
        std::string group(std::size_t index) const { return index < groups.size() && groups[index] ? *groups[index] : std::string(); }
    };
    using Replacer = std::function<std::string(const Match&)>;

    explicit IcuRegex(const std::string& pattern, bool caseInsensitive = false);
    ~IcuRegex();
    IcuRegex(IcuRegex&&) noexcept;
    IcuRegex& operator=(IcuRegex&&) noexcept;

    // Every non-overlapping match, found left to right, replaced by what the replacer makes of it.
    std::string replaceEach(const std::string& text, const Replacer& replacer) const;
    // Template replacement where "$1" stands for group 1.
    std::string replaceAll(const std::string& text, const std::string& replacementTemplate) const;
    static std::string escaped(const std::string& literal);

private:
    std::unique_ptr<icu::RegexPattern> m_pattern;
};

}
