#pragma once

#include <QString>

// One change to the target's text: so many characters removed before the cursor, then text typed.
struct DictationEdit {
    int erase = 0;
    QString text;

    bool operator==(const DictationEdit&) const = default;
};

// The text without its last `characters` characters, as Backspace removes them (a surrogate pair is one).
QString withoutLastCharacters(const QString& text, int characters);
