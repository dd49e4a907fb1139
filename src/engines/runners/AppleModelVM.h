#pragma once

#include "engines/runners/EngineModelCatalogue.h"

#include <QList>

// The model catalogue of the platform speech engine: one built-in row, always downloaded and never
// stored, since the system's own packages install its speech models. The row's texts name this system's
// engine.
class AppleModelVM : public EngineModelCatalogue {
    Q_OBJECT
public:
    // `models` stays empty until control returns to the event loop, when loadModels() publishes the row.
    explicit AppleModelVM(ModelContext& modelContext, QObject* parent = nullptr);

    // Publishes fresh copies of the built-in rows; the store is neither read nor written.
    void loadModels();

    const QList<SottovoxModel*>& initialModels() const { return m_initialModels; }

private:
    QList<SottovoxModel*> m_initialModels;
};
