#pragma once

#include "model/AIProviderType.h"
#include "model/PersistentRecord.h"

// A configured chat-completion endpoint. Its API key never reaches the store file: the context keeps
// it in the secret store under the record's id and puts it back into apiKey on load. A key that an
// older store left in the "apiKey" column is written back as it was until the context has moved it.
class AIServiceInstance : public PersistentRecord {
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(AIProviderType provider READ provider WRITE setProvider NOTIFY changed)
    Q_PROPERTY(QString url READ url WRITE setUrl NOTIFY changed)
    Q_PROPERTY(QString model READ model WRITE setModel NOTIFY changed)
    Q_PROPERTY(QString apiKey READ apiKey WRITE setApiKey NOTIFY changed)
    Q_PROPERTY(bool isDefault READ isDefault WRITE setIsDefault NOTIFY changed)

public:
    static constexpr RecordKind recordKind = RecordKind::aiServiceInstance;

    AIServiceInstance(const QString& name, AIProviderType provider, const QString& url, const QString& model,
                      const QString& apiKey, bool isDefault = false);

    RecordKind kind() const override { return recordKind; }

    QString name() const { return m_name; }
    void setName(const QString& value);
    // The name a person reads: the on-device endpoint's stored name in this system's wording.
    QString shownName() const;
    AIProviderType provider() const { return m_provider; }
    void setProvider(AIProviderType value);
    QString url() const { return m_url; }
    void setUrl(const QString& value);
    QString model() const { return m_model; }
    void setModel(const QString& value);
    QString apiKey() const { return m_apiKey; }
    void setApiKey(const QString& value);
    bool isDefault() const { return m_isDefault; }
    void setIsDefault(bool value);

private:
    friend class ModelContext;

    struct StoreTag {};
    explicit AIServiceInstance(StoreTag);

    void writeFields(RowWriter& writer) const override;
    void readFields(RowReader& reader) override;
    bool hasSecret() const override { return true; }
    QString secret() const override { return m_apiKey; }
    void restoreSecret(const QString& secret) override;

    QString m_name;
    AIProviderType m_provider = AIProviderType::apple;
    QString m_url;
    QString m_model;
    QString m_apiKey;
    bool m_isDefault = false;
    QString m_keyColumn;
};
