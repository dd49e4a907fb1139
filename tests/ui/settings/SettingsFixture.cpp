#include "SettingsFixture.h"

#include "model/SecretFileStore.h"

#include <gtest/gtest.h>

SettingsFixture::SettingsFixture()
    : apple(std::make_unique<AppleModelVM>(*context)),
      pages(std::make_unique<SettingsPages>(SettingsPages::Services{*settings, *context, *sottovox, *marlowave,
          *whisperCpp, *apple, *this, microphones, terminal, QDBusConnection(QStringLiteral("none")), dictationShortcut, dictationHistory})),
      presenter(std::make_unique<SettingsPresenter>(sheets, globalContext, pages->factory()))
{
}

SettingsFixture::~SettingsFixture()
{
    presenter.reset();
    pages.reset();
}

SettingsFixture::Stored SettingsFixture::stored()
{
    Stored read;
    if (context)
        context->finishSecretWork();
    auto opened = ModelContext::open(home.dataHome() + "/default.store",
                                     std::make_shared<SecretFileStore>(home.dataHome() + "/secrets.json"));
    EXPECT_TRUE(opened.ok());
    if (!opened.ok())
        return read;
    read.context = std::move(opened.value());
    const QList<SystemSetting*> rows = read.context->fetchAll<SystemSetting>().value();
    EXPECT_EQ(rows.size(), 1);
    read.setting = rows.value(0);
    read.context->requestSecrets();
    read.context->finishSecretWork();
    return read;
}

SottovoxModel* SettingsFixture::addRow(EngineModelCatalogue& catalogue, const QString& id, const QString& name,
                                       bool downloaded)
{
    auto* row = new SottovoxModel(id, name, "76 MB", "About " + name, id, downloaded, std::nullopt);
    row->setParent(&catalogue);
    catalogue.setModels(catalogue.models() + QList<SottovoxModel*>{row});
    return row;
}
