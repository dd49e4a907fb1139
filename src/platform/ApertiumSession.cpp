/*
 * Runs one apertium process per text: the text goes to standard input, the translation comes from
 * standard output and a failure's reason from standard error. Without a mode no process starts and
 * the stored message is the error.
 */
#include "platform/ApertiumSession.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

#include <utility>

ApertiumSession::ApertiumSession(QString program, std::optional<QString> mode, QString missingMessage, QObject* owner)
    : m_program(std::move(program)), m_mode(std::move(mode)), m_missingMessage(std::move(missingMessage)), m_owner(owner)
{
}

// A word the tool drops leaves the spaces on both of its sides ("Today we talk" becomes "Hoy  hablamos").
QString ApertiumSession::translationOf(const QString& output)
{
    static const QRegularExpression spaces(QStringLiteral("[ \\t]+"));
    static const QRegularExpression spaceBesideBreak(QStringLiteral(" ?\\n ?"));
    // Runs of blanks shrink first, so at most one space is left on each side of a break for the
    // second step: "a  \n  b" becomes "a \n b", then "a\nb".
    return output.trimmed().replace(spaces, QStringLiteral(" ")).replace(spaceBesideBreak, QStringLiteral("\n"));
}

void ApertiumSession::translate(const QString& text, std::function<void(Result<QString>)> done)
{
    // The pointer clears itself when the owner is destroyed; the request then ends without calling
    // done.
    if (!m_owner)
        return;
    if (!m_mode) {
        QTimer::singleShot(0, m_owner, [done, message = m_missingMessage] {
            done(AppError{QStringLiteral("Apertium"), 1, message, {}});
        });
        return;
    }
    auto* process = new QProcess(m_owner);
    auto finish = [process, done](Result<QString> result) {
        // Disconnecting first keeps a second signal from calling done again; deletion is deferred
        // because this runs inside the process's own signal.
        process->disconnect();
        process->deleteLater();
        done(std::move(result));
    };
    QObject::connect(process, &QProcess::finished, m_owner, [process, finish](int exitCode, QProcess::ExitStatus status) {
        if (status == QProcess::NormalExit && exitCode == 0) {
            finish(translationOf(QString::fromUtf8(process->readAllStandardOutput())));
            return;
        }
        const QString reason = QString::fromUtf8(process->readAllStandardError()).trimmed();
        finish(AppError{QStringLiteral("Apertium"), exitCode,
                        reason.isEmpty() ? QStringLiteral("apertium stopped with code %1").arg(exitCode) : reason, {}});
    });
    QObject::connect(process, &QProcess::errorOccurred, m_owner, [process, finish](QProcess::ProcessError error) {
        // A crash also emits finished, which reports it. Only a failed start has no finished
        // signal and must be answered here.
        if (error == QProcess::FailedToStart)
            finish(AppError{QStringLiteral("Apertium"), 2, QStringLiteral("apertium could not be started: ")
                                + process->errorString(), {}});
    });
    // "-u" leaves unknown words unmarked, as a reader expects them.
    process->start(m_program, {QStringLiteral("-u"), *m_mode});
    process->write(text.toUtf8());
    // QProcess closes the channel after the pending text is written, which gives the tool its end
    // of input.
    process->closeWriteChannel();
}
