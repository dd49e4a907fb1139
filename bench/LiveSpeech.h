/*
 * Synthesizes sentences one at a time with the flite program, pads each with a pause through
 * SpeechMinute and joins the parts into one file. The flite run that makes a sentence's audio also
 * prints its phone times, and further runs count the phones of single words to cut those times
 * into words. A running offset of speech and pauses moves each sentence's times onto the joined
 * file's time line.
 */
#pragma once

#include "SpeechMinute.h"

#include <QFile>
#include <QProcess>
#include <QStringList>

#include <vector>

// A minute of flite speech with pauses, as 16 kHz mono 16-bit WAV, and where each spoken word ends in it.
// A word's end comes from flite's own segment times (-psdur): the sentence's phones are walked word by
// word, each word taking as many phones as flite gives it when spoken alone.
namespace LiveSpeech {

struct Word {
    QString text;
    double end = 0;
};

inline QString flite(const QStringList& arguments)
{
    // Blocks without a time limit. If flite cannot be started the result is an empty string, not
    // an error, and the callers then find no phones.
    QProcess process;
    process.start(QStringLiteral("flite"), arguments);
    process.waitForFinished(-1);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Phones (pauses aside) flite says for the word alone.
inline int phoneCount(const QString& word)
{
    int count = 0;
    // Trimming lets a "pau" followed by a line end still count as a pause.
    for (const QString& phone : flite({QStringLiteral("-ps"), QStringLiteral("-t"), word, QStringLiteral("-o"),
                                       QStringLiteral("none")}).split(QLatin1Char(' '), Qt::SkipEmptyParts))
        count += phone.trimmed() != QLatin1String("pau") && !phone.trimmed().isEmpty();
    return count;
}

// Drops punctuation and case, so "quarter?" is counted and stored as "quarter".
inline QString bare(const QString& word)
{
    QString kept;
    for (const QChar c : word)
        if (c.isLetterOrNumber() || c == QLatin1Char('\''))
            kept += c.toLower();
    return kept;
}

inline Status write(const QString& path, std::vector<Word>& words)
{
    const QStringList sentences{
        QStringLiteral("Good morning, thanks for joining the call so early."),
        QStringLiteral("Shall we start with the budget for next quarter?"),
        QStringLiteral("The hardware order came in about twelve percent over the estimate."),
        QStringLiteral("That is mostly the new servers."),
        QStringLiteral("The shipping costs doubled since March."),
        QStringLiteral("Could we split the order across two months?"),
        QStringLiteral("I will ask the supplier this afternoon."),
        QStringLiteral("Next item is the release date for version four."),
        QStringLiteral("Testing found three bugs in the export dialog last week."),
        QStringLiteral("Two are cosmetic and one loses data."),
        QStringLiteral("Then let us move the release by one week."),
        QStringLiteral("I will write the announcement after lunch."),
    };
    const double pauses[] = {1.0, 2.5, 1.5, 3.0, 2.0};
    QStringList parts;
    double offset = 0;
    Status failed;
    for (qsizetype i = 0; i < sentences.size() && !failed && offset < 60; ++i) {
        const QString raw = path + QStringLiteral(".%1.flite.wav").arg(i);
        const QString part = path + QStringLiteral(".%1.wav").arg(i);
        const QStringList segments = flite({QStringLiteral("-psdur"), QStringLiteral("-t"), sentences[i],
                                            QStringLiteral("-o"), raw}).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        std::vector<double> phoneEnds;
        double sentenceEnd = 0;
        for (const QString& segment : segments) {
            const QStringList pair = segment.trimmed().split(QLatin1Char(':'));
            if (pair.size() != 2)
                continue;
            // Pauses move the sentence's end too, so a closing silence is part of the offset of
            // the next sentence.
            sentenceEnd = pair[1].toDouble();
            if (pair[0] != QLatin1String("pau"))
                phoneEnds.push_back(sentenceEnd);
        }
        std::size_t phone = 0;
        for (const QString& word : sentences[i].split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            // A word can have more phones alone than in the sentence, so the running count is
            // capped at the phones there are. With words of 2 and 4 phones the ends are
            // phoneEnds[1] and phoneEnds[5]; with only 5 phones the second word takes
            // phoneEnds[4].
            phone = std::min(phoneEnds.size(), phone + std::size_t(phoneCount(bare(word))));
            if (phone > 0)
                words.push_back({bare(word), offset + phoneEnds[phone - 1]});
        }
        const double pause = pauses[i % std::size(pauses)];
        failed = SpeechMinute::padded(raw, part, pause);
        // A sentence of 2.9 s with a pause of 1.0 s puts the next one at 3.9 s.
        offset += sentenceEnd + pause;
        QFile::remove(raw);
        parts << part;
    }
    failed = SpeechMinute::joined(parts, path, failed);
    // The last sentence may start before 60 s and run past it; its words that end later are
    // dropped.
    std::erase_if(words, [](const Word& word) { return word.end > 60; });
    return failed;
}

} // namespace LiveSpeech
