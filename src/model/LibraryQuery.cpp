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

void LibraryQuery::add(QString text, bool prefix)
{
    if (text.isEmpty())
        return;
    const bool unspaced = UnspacedScript::contains(text);
    m_terms.append({std::move(text), prefix && !unspaced, unspaced});
}

QString LibraryQuery::wordMatch() const
{
    QStringList parts;
    for (const Term& term : m_terms)
        if (!term.unspaced)
            parts << quoted(term.text) + (term.prefix ? "*" : "");
    return parts.join(' ');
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
