#pragma once

#include <QString>
#include <QUrl>

#include <ostream>

// Lets GoogleTest show texts, links and lists of them readably in failure messages.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QUrl& url, std::ostream* out)
{
    *out << '<' << url.toString().toStdString() << '>';
}
