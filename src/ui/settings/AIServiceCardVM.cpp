/*
 * Presents one AI service instance as a card and passes its edits to the settings page. What the
 * instance stores is read from the record, and which rows and model control to show comes from its
 * provider's profile. Expansion, key visibility, loading and fetched models belong to the page and
 * are looked up by the instance's id. A change in the record or in the page's state for this id is
 * reported through the single changed signal. Most getters fall back to an empty or false value
 * when there is no instance.
 */
#include "ui/settings/AIServiceCardVM.h"

#include "model/AIServiceInstance.h"
#include "ui/settings/AIProviderProfile.h"
#include "ui/settings/AIServiceSettingVM.h"

namespace {

using Field = AIServiceSettingVM::Field;
using Control = AIProviderProfile::ModelControl;

} // namespace

// The id is copied at construction, so the lookups that need only the id do not depend on the
// instance still being there.
AIServiceCardVM::AIServiceCardVM(AIServiceSettingVM& page, AIServiceInstance* instance, QObject* parent)
    : QObject(parent), m_page(page), m_instance(instance), m_id(instance->id())
{
    connect(instance, &PersistentRecord::changed, this, &AIServiceCardVM::changed);
    connect(&page, &AIServiceSettingVM::stateChanged, this, [this](const QString& id) {
        // The page sends this signal with the id of the instance concerned; other cards' changes
        // are skipped.
        if (id == m_id)
            emit changed();
    });
}

AIServiceInstance* AIServiceCardVM::instance() const
{
    return m_instance;
}

QString AIServiceCardVM::name() const
{
    return m_instance ? m_instance->name() : QString();
}

QString AIServiceCardVM::providerName() const
{
    return m_instance ? rawValue(m_instance->provider()) : QString();
}

QString AIServiceCardVM::icon() const
{
    return m_instance ? AIProviderProfile::of(m_instance->provider()).icon : QString();
}

bool AIServiceCardVM::isDefault() const
{
    return m_instance && m_instance->isDefault();
}

QString AIServiceCardVM::url() const
{
    return m_instance ? m_instance->url() : QString();
}

QString AIServiceCardVM::model() const
{
    return m_instance ? m_instance->model() : QString();
}

QString AIServiceCardVM::apiKey() const
{
    return m_instance ? m_instance->apiKey() : QString();
}

bool AIServiceCardVM::expanded() const
{
    return m_page.isExpanded(m_id);
}

bool AIServiceCardVM::keyShown() const
{
    return m_page.isKeyShown(m_id);
}

bool AIServiceCardVM::hasUrlRow() const
{
    return m_instance && AIProviderProfile::of(m_instance->provider()).hasUrlRow;
}

bool AIServiceCardVM::hasKeyRow() const
{
    return m_instance && AIProviderProfile::of(m_instance->provider()).hasKeyRow;
}

QString AIServiceCardVM::modelControl() const
{
    // Without an instance the control counts as a text field, giving "text".
    switch (m_instance ? AIProviderProfile::of(m_instance->provider()).modelControl : Control::textField) {
    case Control::presetMenu:
        return "preset";
    case Control::fetchedMenu:
        return "fetched";
    case Control::textField:
        break;
    }
    return "text";
}

QStringList AIServiceCardVM::fetchedOptions() const
{
    // Dereferences the instance without a check, so callers must have made sure there is one, as
    // modelOptions() and modelMenuEnabled() do.
    return AIServiceSettingVM::localModelOptions(m_page.fetchedModels(m_instance->provider(), m_id), *m_instance);
}

QStringList AIServiceCardVM::modelOptions() const
{
    if (!m_instance)
        return {};
    switch (AIProviderProfile::of(m_instance->provider()).modelControl) {
    case Control::presetMenu:
        return AIProviderProfile::presetModels(m_instance->provider());
    case Control::fetchedMenu: {
        const QStringList options = fetchedOptions();
        // An empty fetch result still yields one entry, a placeholder, so the menu has something
        // to show. chooseModel() must not store it as a model.
        return options.isEmpty() ? QStringList{noModelsEntry} : options;
    }
    case Control::textField:
        break;
    }
    return {};
}

int AIServiceCardVM::modelIndex() const
{
    if (!m_instance)
        return -1;
    // A fetched menu without models points at its placeholder, which is entry 0. A text field also
    // ends up here, though it has no options.
    if (!modelMenuEnabled())
        return 0;
    // For the Google list "gemini-2.0-flash" gives 3. A stored model that is not among the options
    // gives -1, meaning no selection.
    return int(modelOptions().indexOf(m_instance->model()));
}

bool AIServiceCardVM::modelMenuEnabled() const
{
    if (!m_instance)
        return false;
    switch (AIProviderProfile::of(m_instance->provider()).modelControl) {
    case Control::presetMenu:
        return true;
    case Control::fetchedMenu:
        // Tests the real options, not modelOptions(), whose placeholder would make the menu look
        // filled.
        return !fetchedOptions().isEmpty();
    case Control::textField:
        break;
    }
    return false;
}

bool AIServiceCardVM::loading() const
{
    return m_instance && m_page.isLoading(m_instance->provider(), m_id);
}

QString AIServiceCardVM::refreshHelp() const
{
    return m_instance ? "Fetch models from " + rawValue(m_instance->provider()) + " server" : QString();
}

void AIServiceCardVM::setName(const QString& text)
{
    // Edits go through the page instead of straight to the record, as do the other setters here.
    if (m_instance)
        m_page.updateInstanceField(m_instance, Field::name, text);
}

void AIServiceCardVM::setUrl(const QString& text)
{
    if (m_instance)
        m_page.updateInstanceField(m_instance, Field::url, text);
}

void AIServiceCardVM::setModel(const QString& text)
{
    if (m_instance)
        m_page.updateInstanceField(m_instance, Field::model, text);
}

void AIServiceCardVM::chooseModel(int index)
{
    // The enabled check keeps the placeholder from being chosen, and the range check turns away -1
    // and an index left over from a longer list.
    if (modelMenuEnabled() && index >= 0 && index < modelOptions().size())
        setModel(modelOptions().at(index));
}

void AIServiceCardVM::setApiKey(const QString& text)
{
    if (m_instance)
        m_page.updateInstanceField(m_instance, Field::apiKey, text);
}

void AIServiceCardVM::setIsDefault(bool isDefault)
{
    if (m_instance)
        m_page.setDefaultInstance(m_instance, isDefault);
}

void AIServiceCardVM::toggleExpanded()
{
    m_page.toggleExpanded(m_id);
}

void AIServiceCardVM::toggleKeyShown()
{
    m_page.toggleAPIKeyVisibility(m_id);
}

void AIServiceCardVM::refresh()
{
    // A fetch already under way is not started twice. Providers without a local server get a null
    // pointer from the lookup, and nothing happens.
    if (m_instance && !loading())
        if (const LocalModelServer* server = LocalModelServer::of(m_instance->provider()))
            m_page.fetchModels(*server, m_instance);
}

void AIServiceCardVM::remove()
{
    m_page.deleteServiceInstance(m_instance);
}
