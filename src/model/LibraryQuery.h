#pragma once

#include <QList>
#include <QString>

// What a user typed into a search, as terms that must all be found: words, "quoted phrases" and word*
// prefixes. Nothing typed is ever syntax for the index or SQL: a stray quote or star, an operator's name,
// punctuation, emoji and control characters are text like any other.
class LibraryQuery {
public:
    struct Term {
        QString text;
        bool prefix = false;
        // Text in a script without spaces, found by substring in place of by word.
        bool unspaced = false;
    };

    static LibraryQuery parse(const QString& typed);

    const QList<Term>& terms() const { return m_terms; }
    bool isEmpty() const { return m_terms.isEmpty(); }
    // The word terms as the word index's query: each a quoted string, all required.
    QString wordMatch() const;
    // The word terms as the word index's query that any one of them satisfies.
    QString anyWordMatch() const;
    // One query for each term.
    QList<LibraryQuery> eachTerm() const;
    // The unspaced terms long enough for the trigram index, in its query language.
    QString trigramMatch() const;
    // The unspaced terms shorter than a trigram, found by a plain substring search.
    QStringList shortUnspaced() const;

private:
    void add(QString text, bool prefix);
    QStringList wordParts() const;

    QList<Term> m_terms;
};
