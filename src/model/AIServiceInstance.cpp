/*
 * Holds a chat endpoint's settings and keeps the API key in use apart from the key column of its
 * row. Loading has two steps: readFields fills the fields from the row, then restoreSecret puts a
 * stored secret over the key.
 */
#include "model/AIServiceInstance.h"

#include "model/PlatformNames.h"
#include "model/RowReader.h"
#include "model/RowWriter.h"
#include "model/UuidText.h"

AIServiceInstance::AIServiceInstance(const QString& name, AIProviderType provider, const QString& url,
                                     const QString& model, const QString& apiKey, bool isDefault)
    : PersistentRecord(newUuidText()),
      m_name(name),
      m_provider(provider),
      m_url(url),
      m_model(model),
      m_apiKey(apiKey),
      m_isDefault(isDefault)
{
}

AIServiceInstance::AIServiceInstance(StoreTag) : PersistentRecord(QString()) {}

void AIServiceInstance::setName(const QString& value)
{
    assign(m_name, value);
}

QString AIServiceInstance::shownName() const
{
    // Only the returned text is adapted; m_name, and so the stored row, keeps its wording.
    return m_provider == AIProviderType::apple ? PlatformNames::nameForThisSystem(m_name) : m_name;
}

void AIServiceInstance::setProvider(AIProviderType value)
{
    assign(m_provider, value);
}

void AIServiceInstance::setUrl(const QString& value)
{
    assign(m_url, value);
}

void AIServiceInstance::setModel(const QString& value)
{
    assign(m_model, value);
}

void AIServiceInstance::setApiKey(const QString& value)
{
    assign(m_apiKey, value);
}

void AIServiceInstance::setIsDefault(bool value)
{
    assign(m_isDefault, value);
}

void AIServiceInstance::writeFields(RowWriter& writer) const
{
    writer.write(m_name);
    writer.write(m_provider);
    writer.write(m_url);
    writer.write(m_model);
    // This is the column as it was read, not m_apiKey, so a key set through setApiKey does not
    // reach the row.
    writer.write(m_keyColumn);
    writer.write(m_isDefault);
}

void AIServiceInstance::readFields(RowReader& reader)
{
    reader.read(m_name);
    reader.read(m_provider);
    reader.read(m_url);
    reader.read(m_model);
    reader.read(m_keyColumn);
    // A key still in the row is usable at once.
    m_apiKey = m_keyColumn;
    reader.read(m_isDefault);
}

void AIServiceInstance::restoreSecret(const QString& secret)
{
    // An empty secret must not wipe the key that readFields took from the row.
    if (secret.isEmpty())
        return;
    m_apiKey = secret;
    emit changed();
}
