#include "EventWait.h"
#include "StoreFixture.h"

#include "engines/runners/AppleModelVM.h"
#include "model/SottovoxModel.h"

namespace {

class AppleModelVMTest : public StoreFixture {};

} // namespace

TEST_F(AppleModelVMTest, PublishesOneDownloadedBuiltInRowAfterTheFirstTurnAndNeverStoresIt)
{
    std::unique_ptr<ModelContext> context = openStore();
    ASSERT_TRUE(context);
    AppleModelVM catalogue(*context);
    EXPECT_TRUE(catalogue.models().isEmpty());
    ASSERT_TRUE(processEventsUntil([&] { return !catalogue.models().isEmpty(); }));

    ASSERT_EQ(catalogue.models().size(), 1);
    const SottovoxModel* row = catalogue.models().first();
    EXPECT_EQ(row->id(), "apple_on_device");
    EXPECT_EQ(row->filename(), "apple_speech");
    EXPECT_EQ(row->volumn(), "Built-in");
    EXPECT_EQ(row->modelType(), ModelType::apple);
    EXPECT_TRUE(row->isDownloaded());
    EXPECT_FALSE(row->downloadedAt());
    EXPECT_FALSE(row->recommended() || row->deprecated() || row->isDownloading() || row->needsUpgrade());
    EXPECT_FALSE(row->progress());
    EXPECT_FALSE(row->modelFolderName());
    EXPECT_NE(row, catalogue.initialModels().first()) << "the published row is a fresh copy";

    ASSERT_FALSE(context->save());
    reopen(context);
    EXPECT_TRUE(context->fetchAll<SottovoxModel>().value().isEmpty());
}

// What a person reads names this system's engine, not the platform the texts were written for.
TEST_F(AppleModelVMTest, TheRowReadsInThisSystemsWording)
{
    std::unique_ptr<ModelContext> context = openStore();
    ASSERT_TRUE(context);
    AppleModelVM catalogue(*context);
    ASSERT_TRUE(processEventsUntil([&] { return !catalogue.models().isEmpty(); }));
    const SottovoxModel* row = catalogue.models().first();
    EXPECT_EQ(row->name(), "On-device (PocketSphinx)");
    const QString desc = row->desc().value_or(QString());
    EXPECT_TRUE(desc.startsWith("Built-in speech recognition (PocketSphinx).")) << desc.toStdString();
    for (const char* platform : {"macOS", "Apple", "20+"})
        EXPECT_FALSE(desc.contains(platform)) << desc.toStdString();
}

TEST_F(AppleModelVMTest, ReloadingReplacesTheRowsWithFreshOnes)
{
    std::unique_ptr<ModelContext> context = openStore();
    ASSERT_TRUE(context);
    AppleModelVM catalogue(*context);
    ASSERT_TRUE(processEventsUntil([&] { return !catalogue.models().isEmpty(); }));
    const QPointer<SottovoxModel> first = catalogue.models().first();
    catalogue.loadModels();
    ASSERT_EQ(catalogue.models().size(), 1);
    EXPECT_NE(catalogue.models().first(), first.data());
    EXPECT_FALSE(first.isNull()) << "a view may still hold the replaced row until control returns to the loop";
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull()) << "the replaced row is released";
}
