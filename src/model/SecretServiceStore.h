#pragma once

#include "model/SecretStore.h"

// Secrets in the desktop's Secret Service (org.freedesktop.secrets) through libsecret.
class SecretServiceStore : public SecretStore {
public:
    // Asks the session bus first, so a machine without one answers at once instead of timing out.
    static bool isAvailable();

    Result<std::optional<QString>> read(const QString& recordId) override;
    Status store(const QString& recordId, const QString& secret) override;
    Status remove(const QString& recordId) override;
};
