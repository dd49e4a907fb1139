/*
 * Makes speech files by chaining two command-line tools through run(): flite writes a temporary
 * WAV beside the target, and sox converts it into the target. An empty Status means success, so
 * one that tests true is a failure.
 */
#include "SpeechFixture.h"
#include "HangCeiling.h"

#include <QFile>
#include <QProcess>

namespace SpeechFixture {

Status run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    // waitForFinished() is also false when the program could not start, so a missing tool is
    // reported here too.
    if (!process.waitForFinished(hangCeilingMs) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return AppError{QStringLiteral("SpeechFixture"), process.exitCode(),
                        program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(process.readAllStandardError()),
                        {}};
    return std::nullopt;
}

Status speak(const QString& path, const QString& text, double seconds)
{
    const QString raw = path + QStringLiteral(".flite.wav");
    if (Status failed = run(QStringLiteral("flite"), {QStringLiteral("-t"), text, QStringLiteral("-o"), raw}))
        return failed;
    // Resampling to 16 bits dithers; -R seeds the dither the same every run, so recognisers hear the same samples.
    QStringList arguments{QStringLiteral("-R"), raw, QStringLiteral("-r"), QStringLiteral("16000"),
                          QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"), path};
    // Padding comes first so that trim has enough to cut: with seconds at 8, 1.5 s of speech grows
    // to 9.5 s and is cut to 8.
    if (seconds > 0)
        arguments << QStringLiteral("pad") << QStringLiteral("0") << QString::number(seconds) << QStringLiteral("trim")
                  << QStringLiteral("0") << QString::number(seconds);
    Status converted = run(QStringLiteral("sox"), arguments);
    // Removed before the result is returned, so the temporary file goes even when sox fails.
    QFile::remove(raw);
    return converted;
}

}
