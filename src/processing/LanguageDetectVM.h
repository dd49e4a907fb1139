#pragma once

#include <QObject>
#include <QString>

#include <optional>

class TranscribeJob;

// Names the language of a transcript, so a translation from "auto" gets a real source language.
// One for the whole process; it publishes the result of the latest detection.
class LanguageDetectVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::optional<QString> detectedLanguage READ detectedLanguage NOTIFY detectedLanguageChanged)
    Q_PROPERTY(double confidence READ confidence NOTIFY confidenceChanged)

public:
    explicit LanguageDetectVM(QObject* parent = nullptr);

    std::optional<QString> detectedLanguage() const { return m_detectedLanguage; }
    double confidence() const { return m_confidence; }

    // The language of the job's first 10 segments by position, "und" when none is recognised.
    QString detectLanguage(TranscribeJob& job);
    Q_INVOKABLE void detectTextLanguage(const QString& text);

signals:
    void detectedLanguageChanged();
    void confidenceChanged();

private:
    void publish(const std::optional<QString>& language, double confidence);

    std::optional<QString> m_detectedLanguage;
    double m_confidence = 0;
};
