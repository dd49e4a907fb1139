#pragma once

#include <QString>

// Where each catalogue row's model comes from on this system. No hub publishes models in the pipeline's
// own format, so a row is fetched as its public whisper.cpp file and converted on this machine; rows with
// no such file stay listed and say why they cannot be downloaded.
struct SottovoxModelSource {
    // The ggml file's path on the model hub, from its root; empty when the row has none.
    QString hubPath;
    // The row's folder under the model root.
    QString folder;
    // Why a row without a file cannot be downloaded.
    QString unavailableReason;

    bool isAvailable() const { return !hubPath.isEmpty(); }

    static SottovoxModelSource forRow(const QString& id, const QString& filename);
};
