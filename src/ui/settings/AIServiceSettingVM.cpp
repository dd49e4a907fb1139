/*
 * Keeps the endpoint page in step with the shared endpoint list. Edits change an endpoint or the
 * list and then save the context, while list changes come back through aiInstancesChanged, which
 * rebuilds the cards. Open cards, shown keys and fetched names are held under endpoint ids, and
 * stateChanged says which id to read again. A page-wide fetch is a chain: each finished listing is
 * recorded by applyFetched before the next one starts.
 */
#include "ui/settings/AIServiceSettingVM.h"

#include "model/AIServiceInstance.h"
#include "model/ModeContextService.h"
#include "model/ModelContext.h"
#include "model/SystemSettingVM.h"
#include "ui/settings/AIProviderProfile.h"
#include "ui/settings/AIServiceCardVM.h"
#include "ui/settings/LocalModelFetch.h"

#include <algorithm>
#include <utility>

AIServiceSettingVM::AIServiceSettingVM(SystemSettingVM& settings, ModelContext& context, QObject* parent)
    : QObject(parent), m_settings(settings), m_context(context), m_fetch(new LocalModelFetch(this)),
      m_keyring(new KeyringNote(settings.scheduler(), this))
{
    connect(&m_settings, &SystemSettingVM::aiInstancesChanged, this, &AIServiceSettingVM::rebuildCards);
    // The signal reports only later changes, so the endpoints already in the list get their cards
    // here.
    rebuildCards();
    m_keyring->follow(m_context, [this] {
        // The ids are collected anew on each call, so endpoints added or deleted since the last
        // call are accounted for.
        QStringList ids;
        for (const AIServiceInstance* instance : m_settings.aiInstances())
            if (instance)
                ids.append(instance->id());
        return ids;
    });
}

AIServiceSettingVM::~AIServiceSettingVM() = default;

QStringList AIServiceSettingVM::availableProviders() const
{
    QStringList names;
    for (AIProviderType provider : AIProviderProfile::availableProviders())
        names.append(rawValue(provider));
    return names;
}

QString AIServiceSettingVM::selectedProvider() const
{
    return rawValue(m_selectedProvider);
}

void AIServiceSettingVM::setSelectedProvider(const QString& rawValue)
{
    const std::optional<AIProviderType> provider = fromRawValue<AIProviderType>(rawValue);
    // An unknown name, a provider that is not offered and the current choice are all ignored
    // without a signal.
    if (!provider || !AIProviderProfile::of(*provider).offered || *provider == m_selectedProvider)
        return;
    m_selectedProvider = *provider;
    emit selectedProviderChanged();
}

QList<QObject*> AIServiceSettingVM::cards() const
{
    return {m_cards.begin(), m_cards.end()};
}

// Gives nullptr for an id without a card, which includes the on-device endpoint's id.
AIServiceCardVM* AIServiceSettingVM::card(const QString& id) const
{
    for (AIServiceCardVM* card : m_cards)
        if (card->instanceId() == id)
            return card;
    return nullptr;
}

// Cards of endpoints still listed stay, so their views keep their state.
void AIServiceSettingVM::rebuildCards()
{
    // Emptying m_cards while keeping the old cards aside lets the loop refill it in the settings'
    // order. Whatever is left in previous at the end belongs to endpoints no longer listed.
    QList<AIServiceCardVM*> previous = std::exchange(m_cards, {});
    for (AIServiceInstance* instance : m_settings.aiInstances()) {
        if (!instance || instance->provider() == AIProviderType::apple)
            continue;
        // Cards are matched by endpoint object, not by id. With cards for A and B and a new list
        // B, C, the card of B is reused, C gets a new one and A's stays in previous.
        const auto kept = std::find_if(previous.begin(), previous.end(),
                                       [instance](AIServiceCardVM* card) { return card->instance() == instance; });
        if (kept != previous.end()) {
            m_cards.append(*kept);
            previous.erase(kept);
        } else {
            m_cards.append(new AIServiceCardVM(*this, instance, this));
        }
    }
    // Later, not now: the call may have come from one of these cards (its own "delete").
    for (AIServiceCardVM* gone : previous)
        gone->deleteLater();
    emit cardsChanged();
}

void AIServiceSettingVM::addServiceInstance()
{
    const AIProviderProfile profile = AIProviderProfile::of(m_selectedProvider);
    auto* instance = new AIServiceInstance(rawValue(m_selectedProvider), m_selectedProvider, profile.defaultUrl,
                                           profile.defaultModel, QString(), false);
    // The endpoint joins the context before it joins the list, so the save below covers both.
    m_context.insert(instance);
    m_settings.setAiInstances(m_settings.aiInstances() << instance);
    ModeContextService::saveContext(m_context);
}

void AIServiceSettingVM::deleteServiceInstance(AIServiceInstance* instance)
{
    if (!instance)
        return;
    // Copied because the id is still needed after the endpoint has been removed from the context.
    const QString id = instance->id();
    QList<AIServiceInstance*> instances = m_settings.aiInstances();
    const auto found = std::find_if(instances.begin(), instances.end(),
                                    [&id](const AIServiceInstance* listed) { return listed->id() == id; });
    // An endpoint missing from the list is still removed from the context, and the list is then
    // not set again.
    if (found != instances.end()) {
        instances.erase(found);
        m_settings.setAiInstances(instances);
    }
    m_context.remove(instance);
    ModeContextService::saveContext(m_context);
    // State kept under the id would otherwise outlive the endpoint.
    m_expanded.remove(id);
    m_shownKeys.remove(id);
}

// Turning the flag off touches this endpoint alone and promotes no other, so the list can end up
// without a default.
void AIServiceSettingVM::setDefaultInstance(AIServiceInstance* instance, bool isDefault)
{
    instance->setIsDefault(isDefault);
    if (isDefault) {
        for (AIServiceInstance* other : m_settings.aiInstances())
            if (other != instance)
                other->setIsDefault(false);
    }
    ModeContextService::saveContext(m_context);
}

void AIServiceSettingVM::updateInstanceField(AIServiceInstance* instance, Field field, const QString& text)
{
    switch (field) {
    case Field::name:
        instance->setName(text);
        break;
    case Field::url:
        instance->setUrl(text);
        break;
    case Field::model:
        instance->setModel(text);
        break;
    case Field::apiKey:
        instance->setApiKey(text);
        break;
    }
    ModeContextService::saveContext(m_context);
}

void AIServiceSettingVM::toggle(QSet<QString>& set, const QString& id)
{
    // QSet::remove returns false when the id was not in the set, so one call both tests and
    // clears, and the insert runs only for an absent id.
    if (!set.remove(id))
        set.insert(id);
    emit stateChanged(id);
}

void AIServiceSettingVM::toggleExpanded(const QString& id)
{
    toggle(m_expanded, id);
}

void AIServiceSettingVM::toggleAPIKeyVisibility(const QString& id)
{
    toggle(m_shownKeys, id);
}

// With a and b fetched, model c gives c, a, b, while model b or an empty model gives a, b
// unchanged.
QStringList AIServiceSettingVM::localModelOptions(const QStringList& fetched, const AIServiceInstance& instance)
{
    if (instance.model().isEmpty() || fetched.contains(instance.model()))
        return fetched;
    return QStringList{instance.model()} + fetched;
}

// Any provider other than Ollama gets the LM Studio lists, so callers may pass only these two.
// Both callers pass the provider of a local server.
AIServiceSettingVM::LocalLists& AIServiceSettingVM::listsOf(AIProviderType provider)
{
    return provider == AIProviderType::ollama ? m_ollama : m_lmStudio;
}

// Unlike the writable overload, this one accepts any provider and answers nullptr for those
// without local lists, which the readers turn into "not loading" and "no names".
const AIServiceSettingVM::LocalLists* AIServiceSettingVM::listsOf(AIProviderType provider) const
{
    if (provider == AIProviderType::ollama)
        return &m_ollama;
    return provider == AIProviderType::lmstudio ? &m_lmStudio : nullptr;
}

bool AIServiceSettingVM::isLoading(AIProviderType provider, const QString& id) const
{
    const LocalLists* lists = listsOf(provider);
    return lists && lists->loading.contains(id);
}

QStringList AIServiceSettingVM::fetchedModels(AIProviderType provider, const QString& id) const
{
    const LocalLists* lists = listsOf(provider);
    return lists ? lists->models.value(id) : QStringList();
}

// The pointers are guarded because the result waits in a queue while earlier fetches run, and an
// endpoint may be destroyed meanwhile.
QList<QPointer<AIServiceInstance>> AIServiceSettingVM::instancesOf(AIProviderType provider) const
{
    QList<QPointer<AIServiceInstance>> matching;
    for (AIServiceInstance* instance : m_settings.aiInstances())
        if (instance && instance->provider() == provider)
            matching.append(instance);
    return matching;
}

void AIServiceSettingVM::fetchAllLocalModels()
{
    fetchAllLocalModels({});
}

void AIServiceSettingVM::fetchAllLocalModels(std::function<void()> finished)
{
    // The LM Studio endpoints are collected only when the Ollama pass is over, so one added during
    // that pass is included.
    fetchInOrder(LocalModelServer::ollama(), instancesOf(AIProviderType::ollama), [this, finished] {
        fetchInOrder(LocalModelServer::lmStudio(), instancesOf(AIProviderType::lmstudio), finished);
    });
}

// Takes one endpoint off the queue, fetches it and calls itself with the rest when that ends. For
// A, a destroyed endpoint and B, it fetches A, drops the empty pointer, fetches B, then finds the
// queue empty and calls finished.
void AIServiceSettingVM::fetchInOrder(const LocalModelServer& server, QList<QPointer<AIServiceInstance>> queue,
                                      std::function<void()> finished)
{
    while (!queue.isEmpty() && !queue.first())
        queue.removeFirst();
    if (queue.isEmpty()) {
        if (finished)
            finished();
        return;
    }
    AIServiceInstance* next = queue.takeFirst();
    fetchModels(server, next, [this, &server, queue, finished] { fetchInOrder(server, queue, finished); });
}

void AIServiceSettingVM::fetchModels(const LocalModelServer& server, AIServiceInstance* instance,
                                     std::function<void()> finished)
{
    // finished is called here too, since a queue waiting on this endpoint would otherwise stop.
    if (!instance || instance->provider() != server.provider) {
        if (finished)
            finished();
        return;
    }
    const QString id = instance->id();
    // Marked before the request starts; applyFetched removes the mark when the answer comes.
    listsOf(server.provider).loading.insert(id);
    emit stateChanged(id);
    m_fetch->fetch(server, instance->url(),
                   [this, &server, id, guarded = QPointer<AIServiceInstance>(instance),
                    finished](const std::optional<QStringList>& names) {
                       applyFetched(server, id, guarded, names);
                       if (finished)
                           finished();
                   });
}

void AIServiceSettingVM::applyFetched(const LocalModelServer& server, const QString& id,
                                      QPointer<AIServiceInstance> instance, const std::optional<QStringList>& names)
{
    LocalLists& lists = listsOf(server.provider);
    // Without a value the names from an earlier fetch stay; an empty list does replace them.
    if (names) {
        lists.models.insert(id, *names);
        // The first name fills in only a model that is still empty when the answer arrives, so a
        // model typed during the fetch is kept.
        if (instance && !instance->isDeleted() && instance->model().isEmpty() && !names->isEmpty()) {
            instance->setModel(names->first());
            ModeContextService::saveContext(m_context);
        }
    }
    // Runs with or without names, so a fetch that brought none does not leave the endpoint
    // loading. The signal comes last, when names and mark are both settled.
    lists.loading.remove(id);
    emit stateChanged(id);
}
