#pragma once

#include "platform/TranslationSession.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

// One language direction of the apertium tool, or a pair that is not installed, whose every request
// fails with a message naming the packages to install.
class ApertiumSession : public TranslationSession {
public:
    ApertiumSession(QString program, std::optional<QString> mode, QString missingMessage, QObject* owner);

    void translate(const QString& text, std::function<void(Result<QString>)> done) override;

    // The tool's output as a translation: one space between words, none at the ends or beside a line break.
    static QString translationOf(const QString& output);

private:
    QString m_program;
    std::optional<QString> m_mode;
    QString m_missingMessage;
    QPointer<QObject> m_owner;
};
