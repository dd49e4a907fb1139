#pragma once

#include <QString>

// What a transcript search looks for: the keyword, as a whole word or anywhere, with its case or without.
struct SearchRule {
    QString keyword;
    bool wholeWords = true;
    bool matchCase = false;

    bool operator==(const SearchRule&) const = default;
};
