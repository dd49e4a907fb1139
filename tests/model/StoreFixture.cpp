/*
 * Gives each test a store file in a temporary data home, with ways to open it, reopen it and read
 * its raw bytes.
 */
#include "StoreFixture.h"

#include <QFile>

// The home member is declared before secrets, so it already exists when secretsPath() reads it.
StoreFixture::StoreFixture() : secrets(std::make_shared<SecretFileStore>(secretsPath())) {}

QString StoreFixture::storePath() const
{
    return home.dataHome() + "/test.store";
}

QString StoreFixture::secretsPath() const
{
    return home.dataHome() + "/Quillmark/data/secrets.json";
}

std::unique_ptr<ModelContext> StoreFixture::openStore()
{
    Result<std::unique_ptr<ModelContext>> opened = ModelContext::open(storePath(), secrets);
    EXPECT_TRUE(opened.ok()) << (opened ? "" : opened.error().description.toStdString());
    return opened ? std::move(opened.value()) : nullptr;
}

void StoreFixture::reopen(std::unique_ptr<ModelContext>& context)
{
    // Close first: assigning openStore() directly would open the second context while the first
    // was still open.
    context.reset();
    context = openStore();
    ASSERT_TRUE(context);
}

QByteArray StoreFixture::storeBytes() const
{
    QByteArray bytes;
    // Recent changes may still be only in the log, so it is read too; an absent file adds nothing.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        QFile file(storePath() + suffix);
        if (file.open(QIODevice::ReadOnly))
            bytes += file.readAll();
    }
    return bytes;
}
