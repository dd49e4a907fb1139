#pragma once

#include "model/ModelType.h"

#include <QStringList>

#include <optional>

// The engines as the command line names them, and the catalogue kind each one runs.
class EngineNames {
public:
    // whispercpp, sottovox, parakeet, pocketsphinx.
    static const QStringList& all();
    static std::optional<ModelType> modelType(const QString& engine);
    static QString name(ModelType type);
};
