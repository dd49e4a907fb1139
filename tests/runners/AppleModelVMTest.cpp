/*
 * Runs the platform-speech catalogue on a real store context and checks the row it publishes: its
 * fields, its wording, its replacement on reload and the languages it leads to. Each test opens a
 * context, builds the catalogue on it and turns the event loop until models() fills, because the
 * list is still empty when the constructor returns. The row lives only in the catalogue, so the
 * tests read it through plain pointers that stay good until the next load.
 */
#include "EventWait.h"
#include "StoreFixture.h"

#include "engines/runners/AppleModelVM.h"
#include "engines/runners/PocketSphinxModels.h"
#include "model/LanguageUtils.h"
#include "model/SottovoxModel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

class AppleModelVMTest : public StoreFixture {};

} // namespace

TEST_F(AppleModelVMTest, PublishesOneDownloadedBuiltInRowAfterTheFirstTurnAndNeverStoresIt)
{
    std::unique_ptr<ModelContext> context = openStore();
    ASSERT_TRUE(context);
    AppleModelVM catalogue(*context);
    // No event has run yet, so a row here would mean that the constructor published it directly.
    EXPECT_TRUE(catalogue.models().isEmpty());
    ASSERT_TRUE(processEventsUntil([&] { return !catalogue.models().isEmpty(); }));

    ASSERT_EQ(catalogue.models().size(), 1);
    const SottovoxModel* row = catalogue.models().first();
    EXPECT_EQ(row->id(), "apple_on_device");
    EXPECT_EQ(row->filename(), "apple_speech");
    EXPECT_EQ(row->volumn(), "Built-in");
    EXPECT_EQ(row->modelType(), ModelType::apple);
    EXPECT_TRUE(row->isDownloaded());
    // A built-in row counts as downloaded without ever having a download date.
    EXPECT_FALSE(row->downloadedAt());
    EXPECT_FALSE(row->recommended() || row->deprecated() || row->isDownloading() || row->needsUpgrade());
    EXPECT_FALSE(row->progress());
    EXPECT_FALSE(row->modelFolderName());
    EXPECT_NE(row, catalogue.initialModels().first()) << "the published row is a fresh copy";

    // save() gives back an error, so false means success. Had the catalogue inserted its row, this
    // save would write it and the reopened store would return it.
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
    // QPointer becomes null when its object is destroyed, so the test can tell a pending deletion
    // from a finished one without touching freed memory.
    const QPointer<SottovoxModel> first = catalogue.models().first();
    catalogue.loadModels();
    ASSERT_EQ(catalogue.models().size(), 1);
    EXPECT_NE(catalogue.models().first(), first.data());
    EXPECT_FALSE(first.isNull()) << "a view may still hold the replaced row until control returns to the loop";
    // Delivers the pending deletions at once, since the test body never returns to an event loop
    // that would do it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull()) << "the replaced row is released";
}

// The row offers only the languages whose speech models are installed, so no job falls back to one it
// cannot run.
TEST_F(AppleModelVMTest, TheRowOffersOnlyLanguagesWithInstalledModels)
{
    const QDir root(home.path() + "/pocketsphinx");
    // English and German get both an acoustic model and a dictionary. Chinese has only the
    // acoustic model and French only the dictionary, so neither may be offered.
    for (const char* file : {"en-us/en-us/mdef", "en-us/cmudict-en-us.dict", "de-de/de/mdef", "de-de/german.dict",
                             "zh-cn/zh-cn/mdef", "fr-fr/fr.dict"}) {
        QDir().mkpath(QFileInfo(root.filePath(file)).path());
        QFile touched(root.filePath(file));
        ASSERT_TRUE(touched.open(QIODevice::WriteOnly));
    }
    const QByteArray saved = qgetenv(PocketSphinxModels::rootVariable);
    qputenv(PocketSphinxModels::rootVariable, QFile::encodeName(root.path()));
    std::unique_ptr<ModelContext> context = openStore();
    ASSERT_TRUE(context);
    AppleModelVM catalogue(*context);
    ASSERT_TRUE(processEventsUntil([&] { return !catalogue.models().isEmpty(); }));
    // Put back before the languages are asked for, so the expected list has to rest on what was
    // read while the row was being made.
    qputenv(PocketSphinxModels::rootVariable, saved);

    QStringList offered;
    for (const LanguageOption& option : LanguageUtils::languagesForModel(catalogue.models().first()))
        offered.append(option.id);
    // The comparison covers order too: English must come before German.
    EXPECT_EQ(offered, (QStringList{"en", "de"})) << offered.join(",").toStdString();
}
