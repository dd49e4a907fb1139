/*
 * Maps engine names to model types and back through one table, searched from the top in both
 * directions.
 */
#include "cli/EngineNames.h"

namespace {

struct Engine {
    const char* name;
    ModelType type;
};

// The order here is also the order in which all() lists the names.
constexpr Engine engines[] = {
    {"whispercpp", ModelType::whisperCpp},
    {"sottovox", ModelType::whisper},
    {"parakeet", ModelType::marlowave},
    {"pocketsphinx", ModelType::apple},
};

}

const QStringList& EngineNames::all()
{
    static const QStringList names = [] {
        QStringList list;
        for (const Engine& engine : engines)
            list.append(QString::fromLatin1(engine.name));
        return list;
    }();
    return names;
}

std::optional<ModelType> EngineNames::modelType(const QString& engine)
{
    for (const Engine& entry : engines)
        if (engine == QLatin1String(entry.name))
            return entry.type;
    return std::nullopt;
}

QString EngineNames::name(ModelType type)
{
    for (const Engine& entry : engines)
        if (entry.type == type)
            return QString::fromLatin1(entry.name);
    // A type with no entry, such as ModelType::vantreel, gives a null string.
    return {};
}
