/*
 * Hands out one shared store per secrets file within the process, and can test a store with a full
 * round trip. create() finds the data folder, then looks up or builds the store for its path,
 * giving the keyring opener and the fallback file path to KeyringSecretStore.
 */
#include "model/SecretStore.h"

#include "model/FileUtils.h"
#include "model/KeyringSecretStore.h"
#include "model/SecretServiceStore.h"
#include "model/UuidText.h"

#include <QHash>

#include <mutex>

namespace {

const char* const kProbeRecord = "scrivora-secret-store-probe";

std::shared_ptr<SecretStore> openKeyring()
{
    if (!SecretServiceStore::isAvailable())
        return nullptr;
    return std::make_shared<SecretServiceStore>();
}

} // namespace

Result<std::shared_ptr<SecretStore>> SecretStore::create()
{
    Result<QString> dataFolder = FileUtils::appSupportDirectory();
    if (!dataFolder)
        return dataFolder.error();
    static std::mutex mutex;
    static QHash<QString, std::shared_ptr<SecretStore>> stores;
    const QString path = dataFolder.value() + "/secrets.json";
    std::lock_guard lock(mutex);
    // A new path inserts an empty pointer; the reference lets the line below fill that map entry
    // in place, under the lock.
    std::shared_ptr<SecretStore>& shared = stores[path];
    if (!shared)
        shared = std::make_shared<KeyringSecretStore>(openKeyring, path);
    return shared;
}

Status SecretStore::probe(SecretStore& store)
{
    // A fresh value each time keeps a leftover from an earlier probe from passing as this one.
    const QString value = newUuidText();
    if (Status failed = store.store(kProbeRecord, value))
        return failed;
    Result<std::optional<QString>> readBack = store.read(kProbeRecord);
    if (!readBack)
        return readBack.error();
    // An empty optional differs from any string, so a secret that was not found fails here too.
    if (readBack.value() != value)
        return AppError{"SecretStore", 1, "a stored secret did not read back", {}};
    return store.remove(kProbeRecord);
}
