/*
 * Builds the recording sentence by sentence: flite speaks one into a raw file, padding turns that
 * into a part with its pause, and the parts are joined at the path given. The files in between are
 * named after that path and numbered, so its folder must be writable. The first failure ends the
 * loop and is handed to the joining step, whose status the caller gets.
 */
#pragma once

#include "SpeechMinute.h"

#include <QFile>
#include <QStringList>

// A minute of real speech as a conversation sounds: sentences in four flite voices taking turns, with
// pauses of one to three seconds between them, as 16 kHz mono 16-bit WAV.
namespace ConversationSpeech {

inline Status write(const QString& path)
{
    const QStringList voices{QStringLiteral("slt"), QStringLiteral("awb"), QStringLiteral("rms"), QStringLiteral("kal16")};
    const QStringList sentences{
        QStringLiteral("Good morning, thanks for joining the call so early."),
        QStringLiteral("No problem. Shall we start with the budget for next quarter?"),
        QStringLiteral("Yes. The hardware order came in about twelve percent over the estimate."),
        QStringLiteral("That is mostly the new servers, right?"),
        QStringLiteral("Right, and the shipping costs doubled since March."),
        QStringLiteral("Could we split the order across two months?"),
        QStringLiteral("Possibly. I will ask the supplier this afternoon."),
        QStringLiteral("Great. Next item: the release date for version four."),
        QStringLiteral("Testing found three bugs in the export dialog last week."),
        QStringLiteral("Are they blocking, or can they wait for a patch?"),
        QStringLiteral("Two are cosmetic. One loses data, so that one has to be fixed first."),
        QStringLiteral("Then let us move the release by one week and tell the customers today."),
        QStringLiteral("Agreed. I will write the announcement after lunch."),
    };
    // Five pauses against four voices, so a voice does not keep the same pause: sentence 0 is slt
    // with 1.0 s, sentence 4 is slt again with 2.0 s.
    const double pauses[] = {1.0, 2.5, 1.5, 3.0, 2.0};
    QStringList parts;
    Status failed;
    for (qsizetype i = 0; i < sentences.size() && !failed; ++i) {
        const QString raw = path + QStringLiteral(".%1.flite.wav").arg(i);
        const QString part = path + QStringLiteral(".%1.wav").arg(i);
        failed = SpeechFixture::run(QStringLiteral("flite"), {QStringLiteral("-voice"), voices[i % voices.size()],
                                                              QStringLiteral("-t"), sentences[i], QStringLiteral("-o"), raw});
        if (!failed)
            failed = SpeechMinute::padded(raw, part, pauses[i % std::size(pauses)]);
        // Removed after a failure too; the part is listed either way for the joining step.
        QFile::remove(raw);
        parts << part;
    }
    return SpeechMinute::joined(parts, path, failed);
}

}
