/*
 * Checks SottovoxModel rows against a store file on disk, then two plain lookups by id. The store
 * cases insert a row from makeRow, save, and look at what survives a reload and which setters
 * leave the context with something to save. The lookup cases never open the store, though they
 * share the fixture.
 */
#include "StoreFixture.h"

#include "model/SottovoxModel.h"
#include "model/SottovoxModelUtils.h"

namespace {

class SottovoxModelRecord : public StoreFixture {};

// The caller must find the row an owner: the store cases insert it into a context, the version
// case wraps it in a unique_ptr.
SottovoxModel* makeRow(const QString& id)
{
    return new SottovoxModel(id, "Name", "76 MB", std::nullopt, "file", false, std::nullopt);
}

} // namespace

TEST_F(SottovoxModelRecord, ARowReadBackHasEveryInMemoryFieldAtItsStartingValue)
{
    auto context = openStore();
    SottovoxModel* row = makeRow("Marlowave_v3");
    row->setModelType(ModelType::marlowave);
    row->setRecommended(true);
    row->setDeprecated(true);
    row->setDistilled(true);
    row->setRepo("other/repo");
    row->setNeedsUpgrade(true);
    row->setIsDownloading(true);
    row->setProgress(0.5);
    context->insert(row);
    ASSERT_FALSE(context->save());

    reopen(context);
    // On an empty list value(0) gives a null pointer, so the assertion below also catches a row
    // that was never saved.
    SottovoxModel* loaded = context->fetchAll<SottovoxModel>().value().value(0);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->modelType(), ModelType::whisper);
    EXPECT_EQ(loaded->repo(), "quorvaninc/sottovox-coreml");
    EXPECT_FALSE(loaded->recommended() || loaded->deprecated() || loaded->distilled() || loaded->needsUpgrade()
                 || loaded->isDownloading());
    EXPECT_EQ(loaded->progress(), std::nullopt);
    // This one was stored, which shows that the real row came back and not a blank one.
    EXPECT_EQ(loaded->volumn(), "76 MB");
}

TEST_F(SottovoxModelRecord, PublishedFieldsNotifyWithoutBecomingChangesToSave)
{
    auto context = openStore();
    SottovoxModel* row = makeRow("tiny");
    context->insert(row);
    ASSERT_FALSE(context->save());
    int notifications = 0;
    QObject::connect(row, &SottovoxModel::changed, [&] { ++notifications; });
    row->setProgress(0.25);
    row->setIsDownloading(true);
    row->setNeedsUpgrade(true);
    EXPECT_EQ(notifications, 3);
    EXPECT_FALSE(context->hasChanges());
    // Unlike isDownloading above, isDownloaded is part of the saved row, so the same context now
    // has changes.
    row->setIsDownloaded(true);
    EXPECT_TRUE(context->hasChanges());
}

TEST_F(SottovoxModelRecord, AsrModelVersionMatchesTheTwoParakeetIdsExactly)
{
    // Ids are compared as they stand: a lower-case first letter or one trailing space already
    // gives no version.
    const std::pair<const char*, std::optional<AsrModelVersion>> cases[] = {
        {"Marlowave_v2", AsrModelVersion::v2}, {"Marlowave_v3", AsrModelVersion::v3},
        {"marlowave_v2", std::nullopt},        {"Marlowave_v3 ", std::nullopt},
        {"large_v3", std::nullopt},            {"apple_on_device", std::nullopt},
    };
    for (const auto& [id, version] : cases) {
        std::unique_ptr<SottovoxModel> row(makeRow(id));
        EXPECT_EQ(row->asrModelVersion(), version) << id;
    }
}

TEST_F(SottovoxModelRecord, ModelVariantsMapsTheTenWhisperIdsOnly)
{
    const QHash<QString, QString>& variants = SottovoxModelUtils::modelVariants();
    // The count is fixed here, so adding or removing an id in the table means changing this number
    // too.
    EXPECT_EQ(variants.size(), 10);
    EXPECT_EQ(variants.value("tiny_en"), "openai_whisper-tiny.en");
    EXPECT_EQ(variants.value("large_v2_turbo"), "openai_whisper-large-v2_turbo");
    EXPECT_EQ(variants.value("large_v3_turbo"), "openai_whisper-large-v3-v20240930_turbo");
    EXPECT_FALSE(variants.contains("distilled_large_v3"));
    EXPECT_FALSE(variants.contains("large_v3_turbo_german"));
}
