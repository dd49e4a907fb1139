#include "model/SecretStore.h"

#include "model/Console.h"
#include "model/FileUtils.h"
#include "model/SecretFileStore.h"
#include "model/SecretServiceStore.h"

#include <utility>

Result<std::shared_ptr<SecretStore>> SecretStore::create()
{
    if (SecretServiceStore::isAvailable())
        return std::shared_ptr<SecretStore>(std::make_shared<SecretServiceStore>());
    Result<QString> dataFolder = FileUtils::appSupportDirectory();
    if (!dataFolder)
        return dataFolder.error();
    const QString path = dataFolder.value() + "/secrets.json";
    static bool warned = false;
    if (!std::exchange(warned, true))
        printLine("Warning: no Secret Service answers on the session bus; API keys are kept in " + path
                  + ", readable only by you");
    return std::shared_ptr<SecretStore>(std::make_shared<SecretFileStore>(path));
}
