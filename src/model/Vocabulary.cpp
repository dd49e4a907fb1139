#include "model/Vocabulary.h"

#include "model/TranscribeJob.h"

#include <QRegularExpression>
#include <QSettings>

#include <algorithm>

namespace Vocabulary {

namespace {

const char* const settingKey = "transcriptionVocabulary";

QString promptWith(const QString& runnerPrompt, const QStringList& terms, qsizetype count)
{
    const QString list = terms.first(count).join(QStringLiteral(", "));
    if (runnerPrompt.isEmpty() || list.isEmpty())
        return runnerPrompt + list;
    return runnerPrompt + QLatin1Char(' ') + list;
}

bool fits(const QString& prompt, int limit, const QList<TokenCount>& counts)
{
    return std::all_of(counts.begin(), counts.end(), [&](const TokenCount& count) { return count(prompt) <= limit; });
}

// GPT-2's pieces: a word, a number or a run of other signs, each with the space before it.
const QRegularExpression& pieces()
{
    static const QRegularExpression pattern(QStringLiteral(" ?\\p{L}+| ?\\p{N}+| ?[^\\s\\p{L}\\p{N}]+|\\s+"));
    return pattern;
}

int ceilDiv(qsizetype value, int by)
{
    return int((value + by - 1) / by);
}

} // namespace

QStringList terms(const QString& text)
{
    QStringList found;
    for (const QString& line : text.split(QLatin1Char('\n')))
        if (const QString term = line.trimmed(); !term.isEmpty())
            found.append(term);
    return found;
}

QString setting()
{
    return QSettings().value(QLatin1StringView(settingKey)).toString();
}

void saveSetting(const QString& text)
{
    QSettings().setValue(QLatin1StringView(settingKey), text);
}

QString forJob(const TranscribeJob* job)
{
    if (job && job->vocabulary())
        return *job->vocabulary();
    return setting();
}

Cut fit(const QString& runnerPrompt, const QStringList& terms, int limit, const QList<TokenCount>& counts)
{
    qsizetype used = 0;
    while (used < terms.size() && fits(promptWith(runnerPrompt, terms, used + 1), limit, counts))
        ++used;
    return Cut{promptWith(runnerPrompt, terms, used), int(used), int(terms.size())};
}

// Plain letters are counted a token for every three bytes, which common words and names stay within; every
// byte of other letters, digits in pairs and every sign are counted as tokens of their own.
int cautiousTokenCount(const QString& text)
{
    int tokens = 0;
    QRegularExpressionMatchIterator found = pieces().globalMatch(text);
    while (found.hasNext()) {
        const QString piece = found.next().captured();
        const QByteArray bytes = piece.toUtf8();
        const qsizetype plain = std::count_if(bytes.begin(), bytes.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == ' ';
        });
        const qsizetype digits = std::count_if(bytes.begin(), bytes.end(), [](char c) { return c >= '0' && c <= '9'; });
        tokens += ceilDiv(plain, 3) + ceilDiv(digits, 2) + int(bytes.size() - plain - digits);
    }
    return tokens;
}

QString usageText(const Cut& cut)
{
    return QStringLiteral("Uses %1 of %2 %3").arg(cut.used).arg(cut.total).arg(cut.total == 1 ? "term" : "terms");
}

}
