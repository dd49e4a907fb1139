#include "model/LibraryQuery.h"

#include "model/UnspacedScript.h"

#include <QList>
#include <QStringView>

namespace {

constexpr int kTrigram = 3;

QString quoted(const QString& text)
{
    QString escaped = text;
    escaped.replace('"', "\"\"");
    return '"' + escaped + '"';
}

int codePoints(const QString& text)
{
    return int(QStringView(text).toUcs4().size());
}

// Control characters separate words as spaces do; the index never holds them.
QString withoutControls(const QString& typed)
{
    QString clean = typed;
    for (QChar& character : clean)
        if (character.category() == QChar::Other_Control)
            character = ' ';
    return clean;
}

// The word index keeps letters, digits and private-use characters; a term with none of them is no word.
bool holdsWord(const QString& text)
{
    for (char32_t code : QStringView(text).toUcs4())
        if (QChar::isLetterOrNumber(code) || QChar::category(code) == QChar::Other_PrivateUse)
            return true;
    return false;
}

} // namespace

// A quote opens a phrase only when another closes it; a lone quote is dropped.
LibraryQuery LibraryQuery::parse(const QString& typed)
{
    const QString text = withoutControls(typed);
    LibraryQuery query;
    QString word;
    auto endWord = [&query, &word] {
        int stars = 0;
        while (stars < word.size() && word.at(word.size() - 1 - stars) == '*')
            ++stars;
        query.add(word.left(word.size() - stars), stars > 0);
        word.clear();
    };
    for (qsizetype at = 0; at < text.size(); ++at) {
        const QChar character = text.at(at);
        if (character == '"') {
            const qsizetype close = text.indexOf('"', at + 1);
            if (close < 0)
                continue;
            endWord();
            query.add(text.mid(at + 1, close - at - 1).simplified(), false);
            at = close;
        } else if (character.isSpace()) {
            endWord();
        } else {
            word += character;
        }
    }
    endWord();
    return query;
}

// A term the index holds no word of would ask for nothing on its own, so it is left out; a repeated term
// asks nothing new.
void LibraryQuery::add(QString text, bool prefix)
{
    const bool unspaced = UnspacedScript::contains(text);
    if (!unspaced && !holdsWord(text))
        return;
    const Term term{std::move(text), prefix && !unspaced, unspaced};
    for (const Term& known : m_terms)
        if (known.text == term.text && known.prefix == term.prefix)
            return;
    m_terms.append(term);
}

QStringList LibraryQuery::wordParts() const
{
    QStringList parts;
    for (const Term& term : m_terms)
        if (!term.unspaced)
            parts << quoted(term.text) + (term.prefix ? "*" : "");
    return parts;
}

QString LibraryQuery::wordMatch() const
{
    return wordParts().join(' ');
}

QString LibraryQuery::anyWordMatch() const
{
    return wordParts().join(" OR ");
}

QList<LibraryQuery> LibraryQuery::eachTerm() const
{
    QList<LibraryQuery> queries;
    for (const Term& term : m_terms) {
        LibraryQuery single;
        single.m_terms.append(term);
        queries.append(single);
    }
    return queries;
}

QString LibraryQuery::trigramMatch() const
{
    QStringList parts;
    for (const Term& term : m_terms)
        if (term.unspaced && codePoints(term.text) >= kTrigram)
            parts << quoted(term.text);
    return parts.join(' ');
}

QStringList LibraryQuery::shortUnspaced() const
{
    QStringList parts;
    for (const Term& term : m_terms)
        if (term.unspaced && codePoints(term.text) < kTrigram)
            parts << term.text;
    return parts;
}
