/*
 * Backs the translation settings page with choices kept in the shared settings object. Each choice
 * travels as a raw string: the option lists hand it out, the setters parse it back, and a real
 * change is stored through scheduleSave. Changes in the settings come back to the page as
 * choicesChanged.
 */
#include "ui/settings/TranslateSettingsVM.h"

#include "model/PlatformNames.h"
#include "model/SystemSetting.h"
#include "model/SystemSettingVM.h"

#include <QDesktopServices>
#include <QVariantMap>

TranslateSettingsVM::TranslateSettingsVM(SystemSettingVM& settings, ModelContext& context, QObject* parent)
    : QObject(parent), m_settings(settings), m_keyring(new KeyringNote(settings.scheduler(), this))
{
    // The setters emit nothing, so without this relay the page would keep showing old values.
    for (auto signal : {&SystemSettingVM::translateEngineChanged, &SystemSettingVM::deepLAPIKeyChanged,
                        &SystemSettingVM::deepLPlanChanged})
        connect(&m_settings, signal, this, &TranslateSettingsVM::choicesChanged);
    // The ids are given as a function, so the settings record is looked up at each call; the list
    // is empty while there is no record.
    m_keyring->follow(context, [this] {
        return m_settings.setting() ? QStringList{m_settings.setting()->id()} : QStringList();
    });
}

QVariantList TranslateSettingsVM::engineOptions() const
{
    // The value is what setEngine parses back; the label is only for display.
    return {QVariantMap{{"value", rawValue(TranslateEngine::apple)}, {"label", PlatformNames::forThisSystem(QStringLiteral("Apple Translation"))}},
            QVariantMap{{"value", rawValue(TranslateEngine::deepL)}, {"label", "DeepL"}}};
}

QString TranslateSettingsVM::engine() const
{
    return rawValue(m_settings.translateEngine());
}

void TranslateSettingsVM::setEngine(const QString& raw)
{
    // Unknown text and the engine already chosen both leave the settings untouched and schedule no
    // save.
    const std::optional<TranslateEngine> engine = fromRawValue<TranslateEngine>(raw);
    if (!engine || *engine == m_settings.translateEngine())
        return;
    m_settings.setTranslateEngine(*engine);
    m_settings.scheduleSave();
}

bool TranslateSettingsVM::showDeepLBlock() const
{
    return m_settings.translateEngine() == TranslateEngine::deepL;
}

QString TranslateSettingsVM::engineNote() const
{
    return PlatformNames::forThisSystem(QStringLiteral("Apple Translation only works on macOS Sequoia."));
}

QString TranslateSettingsVM::apiKey() const
{
    return m_settings.deepLAPIKey();
}

void TranslateSettingsVM::setApiKey(const QString& key)
{
    // Compared without trimming, so an added space counts as a new key and is stored.
    if (key == m_settings.deepLAPIKey())
        return;
    m_settings.setDeepLAPIKey(key);
    m_settings.scheduleSave();
}

QVariantList TranslateSettingsVM::planOptions() const
{
    return {QVariantMap{{"value", rawValue(DeepLPlan::free)}, {"label", "Free"}},
            QVariantMap{{"value", rawValue(DeepLPlan::paid)}, {"label", "Paid"}}};
}

QString TranslateSettingsVM::plan() const
{
    return rawValue(m_settings.deepLPlan());
}

void TranslateSettingsVM::setPlan(const QString& raw)
{
    // The same guard as in setEngine: only a known plan that differs is stored.
    const std::optional<DeepLPlan> plan = fromRawValue<DeepLPlan>(raw);
    if (!plan || *plan == m_settings.deepLPlan())
        return;
    m_settings.setDeepLPlan(*plan);
    m_settings.scheduleSave();
}

void TranslateSettingsVM::openApiKeyPage()
{
    const QUrl page(QString::fromLatin1(apiKeyPage));
    if (page.isValid())
        QDesktopServices::openUrl(page);
}
