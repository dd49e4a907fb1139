/*
 * Turns GPT-2's encoder JSON, which maps printable strings to ids, into a list indexed by id that
 * holds raw bytes. load() builds the inverse character map with printableToByte(), translates the
 * keys through it, and returns an AppError when the file cannot be opened or an id has no token.
 */
#include "GptVocabulary.h"

#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

constexpr int textTokenCount = 50256;

// GPT-2 stores every byte as a printable character; this undoes that mapping.
QHash<char32_t, char> printableToByte()
{
    QList<int> printable;
    for (int b = '!'; b <= '~'; ++b)
        printable.append(b);
    for (int b = 0xA1; b <= 0xAC; ++b)
        printable.append(b);
    for (int b = 0xAE; b <= 0xFF; ++b)
        printable.append(b);
    QHash<char32_t, char> map;
    int shifted = 0;
    for (int b = 0; b < 256; ++b) {
        // The 188 printable bytes stand for themselves; the others take 256 upwards in byte order,
        // so byte 0 is shown as U+0100 and the space, 0x20, as U+0120.
        const char32_t shown = printable.contains(b) ? char32_t(b) : char32_t(256 + shifted++);
        map.insert(shown, char(b));
    }
    return map;
}

AppError vocabularyError(const QString& message)
{
    return AppError{QStringLiteral("GptVocabulary"), 1, message, {}};
}

}

namespace GptVocabulary {

Result<QList<QByteArray>> load()
{
    QFile file(QStringLiteral(SCRIVORA_GPT2_ENCODER_JSON));
    if (!file.open(QIODevice::ReadOnly))
        return vocabularyError(QStringLiteral("Missing %1: run scripts/fetch-gpt3-encoder").arg(file.fileName()));
    const QJsonObject encoder = QJsonDocument::fromJson(file.readAll()).object();
    const QHash<char32_t, char> toByte = printableToByte();

    QList<QByteArray> tokens(textTokenCount);
    for (auto it = encoder.begin(); it != encoder.end(); ++it) {
        const int id = it.value().toInt(-1);
        if (id < 0 || id >= textTokenCount)
            continue;
        QByteArray bytes;
        for (char32_t shown : it.key().toUcs4())
            bytes.append(toByte.value(shown));
        tokens[id] = bytes;
    }
    // Ids that were not filled are still empty arrays. This check must come before the empty token
    // is appended, or it would always fail.
    if (tokens.contains(QByteArray()))
        return vocabularyError(QStringLiteral("%1 lacks some of the first %2 tokens").arg(file.fileName()).arg(textTokenCount));
    tokens.append(QByteArray()); // multilingual models carry an empty token at 50256
    return tokens;
}

}
