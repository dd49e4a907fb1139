#pragma once

#include "model/AIProviderType.h"
#include "ui/settings/KeyringNote.h"
#include "ui/settings/LocalModelServer.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <functional>

class AIServiceCardVM;
class AIServiceInstance;
class LocalModelFetch;
class ModelContext;
class SystemSettingVM;

// The AI Service page: adds, edits, marks default and deletes the stored chat endpoints of the shared
// list, and keeps the page's own state per endpoint id (open cards, shown keys, fetched model names and
// running fetches), which lasts as long as one presentation of the page. The on-device endpoint is
// never listed. Every edit is saved at once.
class AIServiceSettingVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList availableProviders READ availableProviders CONSTANT)
    Q_PROPERTY(QString selectedProvider READ selectedProvider WRITE setSelectedProvider NOTIFY selectedProviderChanged)
    // One AIServiceCardVM per listed endpoint, in list order.
    Q_PROPERTY(QList<QObject*> cards READ cards NOTIFY cardsChanged)
    // Beside every key field: the keys never wait for the keyring.
    Q_PROPERTY(KeyringNote* keyring READ keyring CONSTANT)

public:
    enum class Field { name, url, model, apiKey };

    AIServiceSettingVM(SystemSettingVM& settings, ModelContext& context, QObject* parent = nullptr);
    ~AIServiceSettingVM() override;

    QStringList availableProviders() const;
    QString selectedProvider() const;
    void setSelectedProvider(const QString& rawValue);
    QList<QObject*> cards() const;
    AIServiceCardVM* card(const QString& id) const;
    KeyringNote* keyring() const { return m_keyring; }

    // An endpoint of the selected provider with that provider's defaults, appended and saved.
    Q_INVOKABLE void addServiceInstance();
    void deleteServiceInstance(AIServiceInstance* instance);
    // Turning the flag on turns it off on every other endpoint, the unlisted on-device one included.
    void setDefaultInstance(AIServiceInstance* instance, bool isDefault);
    // Writes the text as typed and saves.
    void updateInstanceField(AIServiceInstance* instance, Field field, const QString& text);
    void toggleExpanded(const QString& id);
    void toggleAPIKeyVisibility(const QString& id);

    // The fetched names, with the endpoint's model in front when it is set and not among them.
    static QStringList localModelOptions(const QStringList& fetched, const AIServiceInstance& instance);

    // Run each time the page is shown: every Ollama endpoint, one after the other, then every LM Studio one.
    Q_INVOKABLE void fetchAllLocalModels();
    void fetchAllLocalModels(std::function<void()> finished);
    // The listing of one endpoint's server; nothing for an endpoint of another provider.
    void fetchModels(const LocalModelServer& server, AIServiceInstance* instance, std::function<void()> finished = {});
    void fetchOllamaModels(AIServiceInstance* instance) { fetchModels(LocalModelServer::ollama(), instance); }
    void fetchLMStudioModels(AIServiceInstance* instance) { fetchModels(LocalModelServer::lmStudio(), instance); }

    bool isExpanded(const QString& id) const { return m_expanded.contains(id); }
    bool isKeyShown(const QString& id) const { return m_shownKeys.contains(id); }
    bool isLoading(AIProviderType provider, const QString& id) const;
    // The names last fetched for the endpoint; empty before any fetch.
    QStringList fetchedModels(AIProviderType provider, const QString& id) const;

signals:
    void selectedProviderChanged();
    void cardsChanged();
    // The page's own state of one endpoint changed.
    void stateChanged(const QString& id);

private:
    struct LocalLists {
        QHash<QString, QStringList> models;
        QSet<QString> loading;
    };

    LocalLists& listsOf(AIProviderType provider);
    const LocalLists* listsOf(AIProviderType provider) const;
    void rebuildCards();
    void toggle(QSet<QString>& set, const QString& id);
    void fetchInOrder(const LocalModelServer& server, QList<QPointer<AIServiceInstance>> queue,
                      std::function<void()> finished);
    void applyFetched(const LocalModelServer& server, const QString& id, QPointer<AIServiceInstance> instance,
                      const std::optional<QStringList>& names);
    QList<QPointer<AIServiceInstance>> instancesOf(AIProviderType provider) const;

    SystemSettingVM& m_settings;
    ModelContext& m_context;
    LocalModelFetch* m_fetch;
    KeyringNote* m_keyring;
    AIProviderType m_selectedProvider = AIProviderType::openAI;
    QList<AIServiceCardVM*> m_cards;
    QSet<QString> m_expanded;
    QSet<QString> m_shownKeys;
    LocalLists m_ollama;
    LocalLists m_lmStudio;
};
