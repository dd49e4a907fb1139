/*
 * Groups timed words into phrases in one pass, closing the current phrase whenever the next word
 * may not join it. Words keep their order and none is dropped, and empty input gives no phrases.
 */
#include "engines/runners/PocketSphinxPhrases.h"

#include <utility>

namespace {

PocketSphinxUtterance phraseOf(std::vector<PocketSphinxWord> words)
{
    QString text;
    for (const PocketSphinxWord& word : words)
        text += word.word;
    const double start = words.front().start;
    const double end = words.back().end;
    return {text.trimmed(), start, end, std::move(words)};
}

bool startsNewPhrase(const std::vector<PocketSphinxWord>& phrase, qsizetype characters, const PocketSphinxWord& next)
{
    if (phrase.empty())
        return false;
    // With 80 characters so far, a three-letter word and its space make 84 and still fit; a
    // four-letter word makes 85 and opens a new phrase. A word too long by itself still gets a
    // phrase, since an empty one takes anything.
    return next.start - phrase.back().end >= PocketSphinxPhrases::pauseSeconds ||
           characters + next.word.trimmed().size() + 1 > PocketSphinxPhrases::maxCharacters ||
           next.end - phrase.front().start > PocketSphinxPhrases::maxSeconds;
}

} // namespace

std::vector<PocketSphinxUtterance> PocketSphinxPhrases::split(const std::vector<PocketSphinxWord>& words)
{
    std::vector<PocketSphinxUtterance> phrases;
    std::vector<PocketSphinxWord> phrase;
    qsizetype characters = 0;
    for (const PocketSphinxWord& word : words) {
        if (startsNewPhrase(phrase, characters, word)) {
            phrases.push_back(phraseOf(std::exchange(phrase, {})));
            characters = 0;
        }
        characters += word.word.trimmed().size() + (phrase.empty() ? 0 : 1);
        phrase.push_back(word);
    }
    if (!phrase.empty())
        phrases.push_back(phraseOf(std::move(phrase)));
    return phrases;
}
