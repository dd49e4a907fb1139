#pragma once

#include <QHash>
#include <QString>

// Which model-variant folder the Whisper-on-device engine loads for a catalogue id.
class SottovoxModelUtils {
public:
    // Built once on first use from any thread; ids outside the map have no variant.
    static const QHash<QString, QString>& modelVariants();
};
