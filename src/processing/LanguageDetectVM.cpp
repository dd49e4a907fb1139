/*
 * Guesses a job's language from its opening segments and publishes the result through two
 * properties. Detection is synchronous, so detectLanguage can read its answer from the member that
 * publish has just set.
 */
#include "processing/LanguageDetectVM.h"

#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"
#include "processing/LanguageRecognizer.h"

#include <QStringList>

LanguageDetectVM::LanguageDetectVM(QObject* parent) : QObject(parent) {}

QString LanguageDetectVM::detectLanguage(TranscribeJob& job)
{
    QStringList texts;
    // With fewer than ten segments, mid returns what there is; a job without segments gives an
    // empty text.
    for (const TranscribeSegment* segment : job.orderedSegments().mid(0, 10))
        texts.append(segment->text());
    detectTextLanguage(texts.join(' '));
    return m_detectedLanguage.value_or(QStringLiteral("und"));
}

void LanguageDetectVM::detectTextLanguage(const QString& text)
{
    const std::optional<LanguageRecognizer::Hypothesis> found = LanguageRecognizer::dominantLanguage(text);
    if (found)
        publish(found->language, found->probability);
    else
        publish(std::nullopt, 0);
}

void LanguageDetectVM::publish(const std::optional<QString>& language, double confidence)
{
    // Each signal fires only on a real change and after its member is set. The language goes
    // first, so its slots still read the previous confidence.
    if (m_detectedLanguage != language) {
        m_detectedLanguage = language;
        emit detectedLanguageChanged();
    }
    if (m_confidence != confidence) {
        m_confidence = confidence;
        emit confidenceChanged();
    }
}
