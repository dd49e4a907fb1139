#pragma once

#include "model/Result.h"

#include <QString>
#include <QStringList>

// Spoken test audio made on the spot: flite speaks, sox turns it into 16 kHz mono 16-bit WAV.
namespace SpeechFixture {

// Speaks `text` into a WAV file at `path`; with `seconds` above 0 the audio is padded or cut to that length.
Status speak(const QString& path, const QString& text, double seconds = 0);

// Runs a tool to completion; its standard error becomes the message when it fails.
Status run(const QString& program, const QStringList& arguments);

}
