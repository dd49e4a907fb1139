#pragma once

#include "model/ModelType.h"
#include "model/Result.h"
#include "ui/settings/CatalogueRowRemoval.h"

#include <QObject>

#include <functional>

class EngineModelCatalogue;
class ModelContext;
class ModelDownloads;
class ModelRowList;

// The model list of an engine whose catalogue has no downloads or removal of its own (Sottovox, Parakeet):
// downloads go to the shared model downloads, removal stays inside the engine's model folder, and a
// downloaded row's own folder opens in the file manager.
class EngineModelPageVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* rows READ rows CONSTANT)

public:
    struct Engine {
        ModelType type;
        std::function<Result<QString>()> modelFolder;
        CatalogueRowRemoval::Messages messages;
    };

    QObject* rows() const;
    Q_INVOKABLE void downloadModel(const QString& id);
    Q_INVOKABLE void deleteModel(const QString& id);
    Q_INVOKABLE void openModelFolder(const QString& id);

protected:
    EngineModelPageVM(EngineModelCatalogue& catalogue, ModelContext& context, ModelDownloads& downloads, Engine engine,
                      QObject* parent);

    ModelRowList* rowList() const { return m_rows; }

private:
    EngineModelCatalogue& m_catalogue;
    ModelContext& m_context;
    ModelDownloads& m_downloads;
    Engine m_engine;
    ModelRowList* m_rows;
};
