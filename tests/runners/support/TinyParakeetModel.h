#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <vector>

// A tiny random-weight Parakeet model in the published ggml layout: its bytes, as a local hub serves them,
// and an installer that converts it into the speech package's v3 folder under the current data home, as a
// finished download leaves it.
struct TinyParakeetModel {
    // The hub path of the published v3 file, from the hub's root.
    static QString hubPath();
    static QByteArray publishedBytes();
    // The v3 folder under $XDG_DATA_HOME; empty when the conversion failed.
    static QString install();
    // Replaces the installed model's token texts, so the random model speaks words and stop characters.
    static bool setVocabulary(const QString& folder, const QStringList& pieces);
    // 16 kHz tones that come and go, so the random model has something other than silence to decode.
    static std::vector<int16_t> tones(std::size_t count);
};
