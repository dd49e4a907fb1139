#pragma once

#include "ui/settings/KeyringNote.h"

#include <QObject>
#include <QUrl>
#include <QVariantList>

class ModelContext;
class SystemSettingVM;

// The Translation page: the engine new jobs take, and for DeepL the key (kept exactly as typed; the
// settings keep it in the secret store, never in the store file; the field never waits for the keyring)
// and the plan.
class TranslateSettingsVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList engineOptions READ engineOptions CONSTANT)
    Q_PROPERTY(QString engine READ engine WRITE setEngine NOTIFY choicesChanged)
    Q_PROPERTY(bool showDeepLBlock READ showDeepLBlock NOTIFY choicesChanged)
    Q_PROPERTY(QString engineNote READ engineNote CONSTANT)
    Q_PROPERTY(QString apiKey READ apiKey WRITE setApiKey NOTIFY choicesChanged)
    Q_PROPERTY(QVariantList planOptions READ planOptions CONSTANT)
    Q_PROPERTY(QString plan READ plan WRITE setPlan NOTIFY choicesChanged)
    Q_PROPERTY(KeyringNote* keyring READ keyring CONSTANT)

public:
    static constexpr const char* apiKeyPage = "https://www.deepl.com/your-account/keys";

    TranslateSettingsVM(SystemSettingVM& settings, ModelContext& context, QObject* parent = nullptr);

    QVariantList engineOptions() const;
    QString engine() const;
    void setEngine(const QString& raw);
    bool showDeepLBlock() const;
    QString engineNote() const;
    QString apiKey() const;
    void setApiKey(const QString& key);
    QVariantList planOptions() const;
    QString plan() const;
    void setPlan(const QString& raw);
    KeyringNote* keyring() const { return m_keyring; }

    Q_INVOKABLE void openApiKeyPage();

signals:
    void choicesChanged();

private:
    SystemSettingVM& m_settings;
    KeyringNote* m_keyring;
};
