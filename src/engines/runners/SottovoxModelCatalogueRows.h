#pragma once

#include <QObject>

class SottovoxModel;

// The built-in rows of the Whisper-on-CoreML catalogue, in catalogue order.
struct SottovoxModelCatalogueRows {
    static int count();
    // A fresh, not-downloaded row number index, owned by owner.
    static SottovoxModel* make(int index, QObject* owner);
};
