#pragma once

#include <QString>

// A microphone as pickers show it; id is the platform's identifier in its own letter case.
struct AudioDevice {
    QString id;
    QString name;

    bool operator==(const AudioDevice&) const = default;
};
