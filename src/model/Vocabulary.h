#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class TranscribeJob;

// The names and terms a Whisper decoder is prompted with, one a line: the job's own list when it has one,
// else the list of Settings → Transcription (kept in the application's settings file).
namespace Vocabulary {

// The list's terms: each line trimmed, blank lines left out.
QStringList terms(const QString& text);
QString setting();
void saveSetting(const QString& text);
// The job's list, or the setting's where the job has none.
QString forJob(const TranscribeJob* job);

// How much of a list a prompt holds.
struct Cut {
    QString prompt; // the runner's prompt, then the terms used, comma-separated
    int used = 0;
    int total = 0;
};
using TokenCount = std::function<int(const QString&)>;

// The runner's prompt followed by as many whole terms, from the first, as keep the prompt within `limit`
// tokens by every count given (a term never goes in part).
Cut fit(const QString& runnerPrompt, const QStringList& terms, int limit, const QList<TokenCount>& counts);
// A cautious count of a Whisper tokenizer's tokens in a text: no fewer tokens than whisper.cpp's or
// Sottovox's tokenizer gives for common text. The field and the engines both hold to it, so the field can say
// how many terms a run will use before a model is loaded.
int cautiousTokenCount(const QString& text);
// "Uses 38 of 52 terms".
QString usageText(const Cut& cut);

}
