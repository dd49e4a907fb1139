/*
 * Converts text to keysyms by Unicode code point, so a surrogate pair counts as one character. The
 * first character without a keysym turns the whole result into an error, with no partial list.
 */
#include "dictation/TextKeysyms.h"

#include "dictation/Keysyms.h"

Result<std::vector<uint32_t>> keysymsForText(const QString& text)
{
    std::vector<uint32_t> keysyms;
    for (char32_t character : text.toUcs4()) {
        const uint32_t keysym = keysymForCharacter(character);
        if (keysym == 0)
            return AppError{"Dictation", 1,
                QStringLiteral("Dictation cannot type the character U+%1.")
                    .arg(QString::number(uint(character), 16).toUpper().rightJustified(4, QLatin1Char('0'))),
                {}};
        keysyms.push_back(keysym);
    }
    return keysyms;
}
