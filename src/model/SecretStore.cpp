#include "model/SecretStore.h"

#include "model/Console.h"
#include "model/FileUtils.h"
#include "model/SecretFileStore.h"
#include "model/SecretServiceStore.h"
#include "model/UuidText.h"

#include <mutex>
#include <utility>

namespace {

const char* const kProbeRecord = "scrivora-secret-store-probe";

void announceFallback(const QString& reason, const QString& path)
{
    static bool warned = false;
    if (!std::exchange(warned, true))
        printLine("Warning: " + reason + "; API keys are kept in " + path + ", readable only by you");
}

// Asks the session bus and probes the Secret Service only when the first secret is read or written, so
// opening the store asks the keyring nothing.
class DeferredSecretStore : public SecretStore {
public:
    explicit DeferredSecretStore(QString fallbackPath) : m_fallbackPath(std::move(fallbackPath)) {}

    Result<std::optional<QString>> read(const QString& recordId) override { return chosen().read(recordId); }
    Status store(const QString& recordId, const QString& secret) override { return chosen().store(recordId, secret); }
    Status remove(const QString& recordId) override { return chosen().remove(recordId); }

private:
    SecretStore& chosen()
    {
        std::call_once(m_once, [this] {
            std::shared_ptr<SecretStore> service;
            if (SecretServiceStore::isAvailable())
                service = std::make_shared<SecretServiceStore>();
            m_chosen = choose(std::move(service), m_fallbackPath);
        });
        return *m_chosen;
    }

    QString m_fallbackPath;
    std::once_flag m_once;
    std::shared_ptr<SecretStore> m_chosen;
};

} // namespace

Result<std::shared_ptr<SecretStore>> SecretStore::create()
{
    Result<QString> dataFolder = FileUtils::appSupportDirectory();
    if (!dataFolder)
        return dataFolder.error();
    return std::shared_ptr<SecretStore>(std::make_shared<DeferredSecretStore>(dataFolder.value() + "/secrets.json"));
}

std::shared_ptr<SecretStore> SecretStore::choose(std::shared_ptr<SecretStore> preferred, const QString& fallbackPath)
{
    if (!preferred) {
        announceFallback("no Secret Service answers on the session bus", fallbackPath);
    } else if (Status failed = probe(*preferred)) {
        announceFallback("the Secret Service cannot keep secrets (" + failed->description + ")", fallbackPath);
    } else {
        return preferred;
    }
    return std::make_shared<SecretFileStore>(fallbackPath);
}

Status SecretStore::probe(SecretStore& store)
{
    const QString value = newUuidText();
    if (Status failed = store.store(kProbeRecord, value))
        return failed;
    Result<std::optional<QString>> readBack = store.read(kProbeRecord);
    if (!readBack)
        return readBack.error();
    if (readBack.value() != value)
        return AppError{"SecretStore", 1, "a stored secret did not read back", {}};
    return store.remove(kProbeRecord);
}
