#include "SettingsFixture.h"
#include "StdoutCapture.h"

#include "ui/settings/EngineModelFolders.h"
#include "ui/settings/MarlowaveModelSettingVM.h"
#include "ui/settings/ModelFolderGuard.h"
#include "ui/settings/ModelRowList.h"
#include "ui/settings/TranscriptionSettingVM.h"
#include "ui/settings/WhisperCppModelSettingVM.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

class ModelPagesTest : public ::testing::Test {
protected:
    SettingsFixture fixture;

    template <typename Page>
    std::unique_ptr<Page> page(SettingsTab tab)
    {
        return fixture.page<Page>(tab);
    }
    static void writeFile(const QString& path)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("model");
    }
};

TEST_F(ModelPagesTest, TheOutdatedNoticeNamesTheFlaggedRowsInListOrder)
{
    auto vm = page<TranscriptionSettingVM>(SettingsTab::transcription);
    EXPECT_FALSE(vm->showUpgradeNotice());
    SottovoxModel* a = fixture.addRow(*fixture.sottovox, "tiny", "A", true);
    fixture.addRow(*fixture.sottovox, "base", "Unflagged", true);
    SottovoxModel* b = fixture.addRow(*fixture.sottovox, "small", "B", true);
    b->setNeedsUpgrade(true);
    a->setNeedsUpgrade(true);
    EXPECT_TRUE(vm->showUpgradeNotice());
    EXPECT_EQ(vm->upgradeList(), "Models to update: A, B");
    auto* rows = static_cast<ModelRowList*>(vm->rows());
    EXPECT_TRUE(rows->data(rows->index(0), ModelRowList::needsUpgradeRole).toBool()) << "the row shows its mark too";

    const Result<QString> folder = EngineModelFolders::sottovox();
    ASSERT_TRUE(folder);
    a->setModelFolderName(folder.value() + "/tiny");
    writeFile(folder.value() + "/tiny/model.bin");
    b->setNeedsUpgrade(false);
    vm->deleteModel("tiny");
    EXPECT_FALSE(vm->showUpgradeNotice()) << "the fresh row that replaces a deleted one is not flagged";
    EXPECT_FALSE(QFileInfo::exists(folder.value() + "/tiny"));
    EXPECT_FALSE(fixture.sottovox->models().first()->isDownloaded());
    EXPECT_EQ(fixture.sottovox->models().first()->id(), "tiny");
}

TEST_F(ModelPagesTest, ThePickersSaveOnceAfterQuietAndOpeningSavesNothing)
{
    auto vm = page<TranscriptionSettingVM>(SettingsTab::transcription);
    EXPECT_EQ(fixture.clock.pendingCount(), 0) << "opening the page schedules nothing";
    QStringList labels;
    for (const QVariant& option : vm->computeUnitOptions())
        labels.append(option.toMap()["label"].toString());
    EXPECT_EQ(labels, (QStringList{"GPU", "CPU", "Neural Engine", "All"}));

    vm->setAudioEncoder("gpu");
    fixture.clock.advance(100ms);
    vm->setAudioEncoder("cpu");
    fixture.clock.advance(399ms);
    EXPECT_EQ(fixture.stored().setting->audioEncoder(), ComputeUnits::neural);
    fixture.clock.advance(1ms);
    EXPECT_EQ(fixture.stored().setting->audioEncoder(), ComputeUnits::cpu);
}

TEST_F(ModelPagesTest, SlidersPublishWhileMovingAndSaveWhenLetGo)
{
    auto sottovox = page<TranscriptionSettingVM>(SettingsTab::transcription);
    auto whisper = page<WhisperCppModelSettingVM>(SettingsTab::whisperCppModel);
    for (double step : {0.1, 0.2, 0.3, 0.7}) {
        sottovox->setTemperature(step);
        whisper->setTemperature(step);
    }
    whisper->setBeamSize(3);
    EXPECT_EQ(sottovox->temperatureText(), "0.7");
    EXPECT_EQ(whisper->temperatureText(), "0.7");
    fixture.clock.advance(1000ms);
    EXPECT_FLOAT_EQ(fixture.stored().setting->temperature(), 0.0f) << "moving saves nothing";
    EXPECT_EQ(fixture.stored().setting->whisperCppBeamSize(), 5);
    sottovox->commitTemperature();
    EXPECT_FLOAT_EQ(fixture.stored().setting->temperature(), 0.7f);
    EXPECT_FLOAT_EQ(fixture.stored().setting->temperatureWhisperCpp().value_or(-1), 0.7f);
    whisper->setBeamSize(9);
    whisper->commitBeamSize();
    EXPECT_EQ(fixture.stored().setting->whisperCppBeamSize(), 5) << "beams stop at 5";
}

TEST_F(ModelPagesTest, ResetToDefaultsStoresTheEngineDefaultsAtOnce)
{
    auto vm = page<TranscriptionSettingVM>(SettingsTab::transcription);
    vm->setAudioEncoder("gpu");
    vm->setTextDecoder("cpu");
    vm->setTemperature(0.7);
    fixture.settings->setPromptPrefill(false);
    vm->resetToDefaults();
    EXPECT_EQ(vm->audioEncoder(), "neural");
    EXPECT_EQ(vm->textDecoder(), "neural");
    EXPECT_EQ(vm->temperatureText(), "0.0");
    const SettingsFixture::Stored stored = fixture.stored();
    EXPECT_EQ(stored.setting->audioEncoder(), ComputeUnits::neural);
    EXPECT_EQ(stored.setting->textDecoder(), ComputeUnits::neural);
    EXPECT_FLOAT_EQ(stored.setting->temperature(), 0.0f);
    EXPECT_TRUE(stored.setting->promptPrefill());
}

TEST_F(ModelPagesTest, TheBeamRowShowsForBeamAndTheStrategyIsStoredAtOnce)
{
    fixture.settings->setUseGPUWhisperCpp(std::nullopt);
    fixture.settings->setTemperatureWhisperCpp(std::nullopt);
    auto vm = page<WhisperCppModelSettingVM>(SettingsTab::whisperCppModel);
    EXPECT_TRUE(vm->useGPU()) << "unset reads on";
    EXPECT_EQ(vm->temperatureText(), "0.0");
    EXPECT_EQ(vm->strategy(), "greedy");
    EXPECT_FALSE(vm->showBeamSize());

    vm->setStrategy("beam");
    EXPECT_TRUE(vm->showBeamSize());
    EXPECT_EQ(fixture.stored().setting->whisperCppDecodingStrategy(), WhisperCppDecodingStrategy::beam)
        << "stored without waiting";
    EXPECT_EQ(fixture.clock.pendingCount(), 0);
    fixture.settings->setWhisperCppBeamSize(3);
    vm->setStrategy("greedy");
    EXPECT_FALSE(vm->showBeamSize());
    EXPECT_EQ(fixture.stored().setting->whisperCppBeamSize(), 3) << "the beam size stays";

    vm->setUseGPU(false);
    vm->setUseGPU(true);
    vm->setUseGPU(false);
    fixture.clock.advance(400ms);
    EXPECT_EQ(fixture.stored().setting->useGPUWhisperCpp(), false);
}

TEST(ModelFolderGuardTest, OnlyPathsInsideTheFolderCount)
{
    QTemporaryDir root;
    const QString models = root.path() + "/models";
    QDir().mkpath(models + "/inner");
    QDir().mkpath(root.path() + "/elsewhere");
    QFile::link(root.path() + "/elsewhere", models + "/link");
    struct Case {
        QString path;
        bool inside;
    };
    const Case cases[] = {
        {models + "/inner", true},
        {models + "/not-yet.ggml", true},
        {models + "/inner/../inner", true},
        {models, false},
        {models + "/", false},
        {models + "/../elsewhere", false},
        {models + "/link/file", false},
        {root.path() + "/models-other/x", false},
        {"/etc/passwd", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ModelFolderGuard::isInside(models, c.path), c.inside) << c.path.toStdString();
    EXPECT_TRUE(ModelFolderGuard::isInside(models, models + "/link")) << "the link itself lies inside";
    EXPECT_FALSE(ModelFolderGuard::remove(models, models + "/link"));
    EXPECT_TRUE(QFileInfo::exists(root.path() + "/elsewhere")) << "removing a link leaves its target";
}

TEST_F(ModelPagesTest, DeletionRefusesAPathOutsideTheModelFolder)
{
    const QString outside = fixture.home.path() + "/Documents/keep";
    writeFile(outside + "/weights.bin");

    SottovoxModel* parakeet = fixture.addRow(*fixture.marlowave, "Marlowave_v2", "Parakeet V2", true);
    parakeet->setModelFolderName(outside);
    fixture.context->insert(parakeet);
    ASSERT_FALSE(fixture.context->save());
    auto parakeetPage = page<MarlowaveModelSettingVM>(SettingsTab::marlowaveModel);
    StdoutCapture log;
    parakeetPage->deleteModel("Marlowave_v2");
    EXPECT_TRUE(QFileInfo::exists(outside + "/weights.bin"));
    EXPECT_TRUE(parakeet->isDownloaded()) << "a refused removal leaves the row";
    EXPECT_TRUE(log.text().contains("Refused to delete " + outside)) << log.text().toStdString();

    SottovoxModel* sottovox = fixture.addRow(*fixture.sottovox, "tiny", "Tiny", true);
    const Result<QString> sottovoxFolder = EngineModelFolders::sottovox();
    sottovox->setModelFolderName(sottovoxFolder.value() + "/../../Documents/keep");
    page<TranscriptionSettingVM>(SettingsTab::transcription)->deleteModel("tiny");
    EXPECT_TRUE(QFileInfo::exists(outside + "/weights.bin"));

    SottovoxModel* whisper = fixture.whisperCpp->models().first();
    const Result<QString> whisperFolder = EngineModelFolders::whisperCpp();
    writeFile(whisperFolder.value() + "/../escaped.ggml");
    whisper->setFilename("../escaped");
    whisper->setIsDownloaded(true);
    page<WhisperCppModelSettingVM>(SettingsTab::whisperCppModel)->deleteModel(whisper->id());
    EXPECT_TRUE(QFileInfo::exists(whisperFolder.value() + "/../escaped.ggml"));
    EXPECT_TRUE(whisper->isDownloaded());
}

TEST_F(ModelPagesTest, AWhisperCppModelInsideItsFolderIsDeleted)
{
    SottovoxModel* row = fixture.whisperCpp->models().first();
    const QString file = EngineModelFolders::whisperCpp().value() + "/" + row->filename() + ".ggml";
    writeFile(file);
    row->setIsDownloaded(true);
    page<WhisperCppModelSettingVM>(SettingsTab::whisperCppModel)->deleteModel(row->id());
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_FALSE(fixture.whisperCpp->models().first()->isDownloaded());
}

TEST_F(ModelPagesTest, DownloadsOfEnginesWithoutACatalogueGoToTheSharedDownloads)
{
    fixture.addRow(*fixture.marlowave, "Marlowave_v3", "Parakeet V3");
    auto vm = page<MarlowaveModelSettingVM>(SettingsTab::marlowaveModel);
    vm->downloadModel("Marlowave_v3");
    ASSERT_EQ(fixture.pending.size(), 1u);
    EXPECT_EQ(fixture.pending.front().engine, ModelType::marlowave);
    vm->setComputeUnits("cpu");
    fixture.clock.advance(400ms);
    EXPECT_EQ(fixture.stored().setting->parakeetComputeUnits(), ComputeUnits::cpu);
}

} // namespace
