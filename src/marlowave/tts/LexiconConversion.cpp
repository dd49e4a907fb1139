#include "LexiconConversion.h"

#include "CappedFile.h"
#include "LexiconCache.h"
#include "UnicodeText.h"
#include "marlowave/AssetDownloader.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

namespace marlowave::LexiconConversion {
namespace {

// Counts what is written through it and keeps nothing.
class ByteCounter : public std::streambuf {
public:
    ByteCounter() { setp(m_buffer, m_buffer + sizeof m_buffer); }
    std::uintmax_t count() const { return m_passed + static_cast<std::uintmax_t>(pptr() - pbase()); }

protected:
    int_type overflow(int_type c) override
    {
        m_passed += static_cast<std::uintmax_t>(pptr() - pbase());
        setp(m_buffer, m_buffer + sizeof m_buffer);
        if (!traits_type::eq_int_type(c, traits_type::eof()))
            sputc(traits_type::to_char_type(c));
        return traits_type::not_eof(c);
    }

private:
    char m_buffer[1 << 16];
    std::uintmax_t m_passed = 0;
};

// Word and phoneme string, in the order read: silver first, so a later gold entry wins.
using Entries = std::vector<std::pair<std::string, std::string>>;

Error unreadable(const std::string& path, const std::string& reason)
{
    return Error{Error::Kind::fileReadCorruptFile, "Could not convert the dictionary " + path + ": " + reason, 0, path};
}

// Reads a dictionary as it streams by, keeping only each word's pronunciation when nothing about the
// sentence is known: the string itself, or the "DEFAULT" of an entry that varies with the part of
// speech. The JSON tree is never built, so memory follows what is kept, not the file's structure.
class DictionaryReader : public nlohmann::json_sax<nlohmann::json> {
public:
    explicit DictionaryReader(Entries& entries) : m_entries(entries) {}

    bool isObject() const { return m_isObject; }

    bool null() override { return scalar(); }
    bool boolean(bool) override { return scalar(); }
    bool number_integer(number_integer_t) override { return scalar(); }
    bool number_unsigned(number_unsigned_t) override { return scalar(); }
    bool number_float(number_float_t, const string_t&) override { return scalar(); }
    bool binary(binary_t&) override { return scalar(); }

    bool string(string_t& value) override
    {
        if (m_depth == 0)
            return false;
        if (m_depth == 1 || (m_depth == 2 && m_inWordObject && m_atDefault))
            keep(value);
        return true;
    }

    bool key(string_t& name) override
    {
        if (m_depth == 1)
            m_word = name;
        else if (m_depth == 2)
            m_atDefault = m_inWordObject && name == "DEFAULT";
        return true;
    }

    bool start_object(std::size_t) override
    {
        m_isObject = m_isObject || m_depth == 0;
        m_inWordObject = m_inWordObject || m_depth == 1;
        ++m_depth;
        return true;
    }

    bool start_array(std::size_t) override
    {
        if (m_depth == 0)
            return false;
        ++m_depth;
        return true;
    }

    bool end_object() override { return leave(); }
    bool end_array() override { return leave(); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override
    {
        m_isObject = false;
        return false;
    }

private:
    bool scalar() const { return m_depth > 0; }

    bool leave()
    {
        if (--m_depth <= 1) {
            m_inWordObject = false;
            m_atDefault = false;
        }
        return true;
    }

    void keep(std::string& phonemes)
    {
        if (!m_word.empty() && !phonemes.empty())
            m_entries.emplace_back(m_word, std::move(phonemes));
    }

    Entries& m_entries;
    std::string m_word;
    int m_depth = 0;
    bool m_isObject = false;
    bool m_inWordObject = false;
    bool m_atDefault = false;
};

Status readInto(const std::string& path, Entries& entries)
{
    const Result<std::string> text = CappedFile::read(path, maxDictionaryBytes);
    if (!text)
        return text.error();
    const std::size_t before = entries.size();
    DictionaryReader reader(entries);
    if (!nlohmann::json::sax_parse(text.value(), &reader) || !reader.isObject()) {
        entries.resize(before);
        return unreadable(path, "it is not a JSON object");
    }
    return std::nullopt;
}

// The text as a JSON string, escaped the way a JSON writer does.
void writeString(std::ostream& out, std::string_view text)
{
    out.put('"');
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out.put('\\').put(c);
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out << escaped;
        } else {
            out.put(c);
        }
    }
    out.put('"');
}

// The model's vocabulary holds single code points, combining marks included: one token each.
void writeTokens(std::ostream& out, const std::string& phonemes)
{
    out.put('[');
    bool first = true;
    for (const char32_t scalar : UnicodeText::toScalars(phonemes)) {
        if (!std::exchange(first, false))
            out.put(',');
        writeString(out, UnicodeText::fromScalar(scalar));
    }
    out.put(']');
}

// One map of the cache: the words whose lower case is themselves, or the others.
void writeMap(std::ostream& out, const Entries& entries, bool lowerCase)
{
    out.put('{');
    bool first = true;
    for (const auto& [word, phonemes] : entries) {
        if ((UnicodeText::lowercased(word) == word) != lowerCase)
            continue;
        if (!std::exchange(first, false))
            out.put(',');
        writeString(out, word);
        out.put(':');
        writeTokens(out, phonemes);
    }
    out.put('}');
}

// Sorted by word, each word once, keeping the entry read last.
void settle(Entries& entries)
{
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    auto kept = entries.begin();
    for (auto run = entries.begin(); run != entries.end();) {
        auto last = run;
        while (std::next(last) != entries.end() && std::next(last)->first == run->first)
            ++last;
        if (kept != last)
            *kept = std::move(*last);
        ++kept;
        run = std::next(last);
    }
    entries.erase(kept, entries.end());
}

}

Status convert(const std::string& goldPath, const std::string& silverPath, const std::string& outputPath)
{
    Entries entries;
    if (Status failed = readInto(silverPath, entries))
        return failed;
    if (Status failed = readInto(goldPath, entries))
        return failed;
    settle(entries);
    const auto write = [&entries](std::ostream& out) {
        out << "{\"caseSensitive\":";
        writeMap(out, entries, false);
        out << ",\"lower\":";
        writeMap(out, entries, true);
        out << '}';
        return bool(out);
    };
    // The cache is loaded whole, so a lexicon past the loader's cap is refused here, before it is written.
    ByteCounter counter;
    std::ostream counted(&counter);
    write(counted);
    if (counter.count() > LexiconCache::maxFileBytes)
        return Error{Error::Kind::fileReadCorruptFile, "Could not convert the dictionaries " + goldPath + " and " + silverPath +
                                                           ": their lexicon would be " + std::to_string(counter.count()) +
                                                           " bytes, more than the " + std::to_string(LexiconCache::maxFileBytes) +
                                                           " a lexicon cache may hold",
                     0, outputPath};
    return AssetDownloader::writeAtomically(write, outputPath);
}

}
