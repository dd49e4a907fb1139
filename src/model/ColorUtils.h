#pragma once

#include <QColor>
#include <QString>

#include <optional>

class SegmentSpeaker;

// Speaker colours and the "#RRGGBB" text in which they are stored.

// The palette entry for a speaker index; the 14 entries repeat, so 0 and 14 share blue.
QColor speakerColor(qint64 index);
QColor speakerColor(const SegmentSpeaker& speaker);

// One of the first twelve palette entries (no gray, no black), drawn uniformly.
QColor randomSpeakerColor();

// "#RRGGBB" in upper-case hexadecimal, components truncated; "#000000" for an invalid colour.
QString hexString(const QColor& color);

// Parses "#RRGGBB" (blanks, letter case and the "#" are forgiven); the text colour when absent or not six digits.
QColor colorFromHex(const std::optional<QString>& text);
