#pragma once

#include "SpeechFixture.h"

#include <QFile>
#include <QStringList>

// The sox steps both generated minutes of speech share: a flite sentence made 16 kHz mono 16-bit with a
// pause after it, and the parts joined into exactly one minute. Resampling to 16 bits dithers: -R seeds
// the dither the same every run, so every run hears the same samples.
namespace SpeechMinute {

inline Status padded(const QString& raw, const QString& part, double pause)
{
    return SpeechFixture::run(QStringLiteral("sox"), {QStringLiteral("-R"), raw, QStringLiteral("-r"), QStringLiteral("16000"),
                                                      QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-b"),
                                                      QStringLiteral("16"), part, QStringLiteral("pad"), QStringLiteral("0"),
                                                      QString::number(pause)});
}

// Joins the parts into path and removes them, whether or not an earlier step failed.
inline Status joined(const QStringList& parts, const QString& path, Status failed)
{
    if (!failed)
        failed = SpeechFixture::run(QStringLiteral("sox"), parts + QStringList{path, QStringLiteral("pad"), QStringLiteral("0"),
                                                                               QStringLiteral("60"), QStringLiteral("trim"),
                                                                               QStringLiteral("0"), QStringLiteral("60")});
    for (const QString& part : parts)
        QFile::remove(part);
    return failed;
}

}
