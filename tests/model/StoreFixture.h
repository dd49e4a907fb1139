#pragma once

#include "TempHome.h"

#include "model/ModelContext.h"
#include "model/SecretFileStore.h"

#include <gtest/gtest.h>

#include <memory>

// A fresh data home with a store file in it; secrets go to the fallback file, never to a real keyring.
class StoreFixture : public ::testing::Test {
protected:
    StoreFixture();

    QString storePath() const;
    QString secretsPath() const;
    // Opens the store, failing the test when it cannot.
    std::unique_ptr<ModelContext> openStore();
    // Closes the given context and opens the file again, so every record comes from disk.
    void reopen(std::unique_ptr<ModelContext>& context);
    // Every byte of the store file and its companions, as written so far.
    QByteArray storeBytes() const;

    TempHome home;
    std::shared_ptr<SecretFileStore> secrets;
};
