#pragma once

#include "ui/intake/BulkModelCatalogues.h"
#include "ui/intake/BulkModelMenuEntry.h"

#include <QList>

// The bulk sheet's model menu, built from the catalogues in their published order, and the model a new
// sheet starts with.
class BulkModelMenu {
public:
    BulkModelMenu() = delete;

    // "Nvidia", "Whisper" and "Whisper Distilled" always; "Whisper.cpp" and the platform speech section
    // only when their catalogues have rows.
    static QList<BulkModelMenuEntry> entries(const BulkModelCatalogues& catalogues);
    // The downloaded row whose id is defaultModelId (Parakeet, then Whisper, then whisper.cpp), else the
    // first downloaded row (Whisper, then Parakeet, then whisper.cpp); none when nothing is on disk.
    // Platform speech rows are chosen only from the menu.
    static SottovoxModel* initialModel(const BulkModelCatalogues& catalogues, const QString& defaultModelId);
};
