#include "HangCeiling.h"
#include "SettingsFixture.h"
#include "StdoutCapture.h"

#include "model/DefaultSpeaker.h"
#include "model/HubAccessToken.h"
#include "model/SecretFileStore.h"
#include "model/SqliteDatabase.h"
#include "model/SystemSettingVM.h"
#include "model/Vocabulary.h"
#include "dictation/DictationSettings.h"
#include "ui/settings/DictationSettingsVM.h"
#include "ui/settings/MeetingSettingsVM.h"
#include "ui/settings/SpeakerPresetSettingVM.h"
#include "ui/settings/ToolInstaller.h"
#include "ui/settings/TranscribeCommonSettingVM.h"
#include "ui/settings/TranslateSettingsVM.h"
#include "ui/settings/SubtitleSettingsVM.h"
#include "ui/settings/YouTubeSettingsVM.h"
#include "processing/SubtitleRuleSettings.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

class SettingsPagesTest : public ::testing::Test {
protected:
    SettingsFixture fixture;

    template <typename Page>
    std::unique_ptr<Page> page(SettingsTab tab)
    {
        return fixture.page<Page>(tab);
    }
    QByteArray storeBytes() const
    {
        QByteArray bytes;
        for (const char* suffix : {"", "-wal", "-shm"}) {
            QFile file(fixture.home.dataHome() + "/default.store" + suffix);
            if (file.open(QIODevice::ReadOnly))
                bytes += file.readAll();
        }
        return bytes;
    }
};

QStringList entryTexts(const QVariantList& entries)
{
    QStringList texts;
    for (const QVariant& entry : entries) {
        const QVariantMap map = entry.toMap();
        texts.append(map["kind"] == "divider" ? "---" : map["id"].toString() + (map["isDownloaded"].toBool() ? "+" : ""));
    }
    return texts;
}

TEST_F(SettingsPagesTest, ThePickerListsParakeetThenSottovoxByDistillationThenWhisperCpp)
{
    fixture.addRow(*fixture.marlowave, "Marlowave_v2", "Parakeet V2");
    fixture.addRow(*fixture.marlowave, "Marlowave_v3", "Parakeet V3", true);
    fixture.addRow(*fixture.sottovox, "tiny", "Tiny");
    fixture.addRow(*fixture.sottovox, "distilled_large_v3", "Distil")->setDistilled(true);
    fixture.addRow(*fixture.sottovox, "base", "Base");
    auto vm = page<TranscribeCommonSettingVM>(SettingsTab::transcribe);

    EXPECT_EQ(entryTexts(vm->modelEntries()),
              (QStringList{"Marlowave_v2", "Marlowave_v3+", "---", "tiny", "base", "---", "distilled_large_v3", "---",
                           "whisper_cpp_large_v3", "whisper_cpp_distil_large_v3", "whisper_cpp_distil_large_v3_5"}));

    fixture.whisperCpp->setModels({});
    fixture.addRow(*fixture.apple, "apple_on_device", "On-device");
    EXPECT_EQ(entryTexts(vm->modelEntries()).mid(7), (QStringList{"---", "apple_on_device"}))
        << "an empty catalogue brings no divider";
    fixture.marlowave->models().first()->setIsDownloaded(true);
    EXPECT_EQ(entryTexts(vm->modelEntries()).first(), "Marlowave_v2+");
}

// A newcomer can tell which model a new job uses: the one a job would pick when the default is not downloaded.
TEST_F(SettingsPagesTest, TheDefaultModelNoteSaysWhatRunsWhileItIsNotDownloaded)
{
    fixture.whisperCpp->setModels({});
    SottovoxModel* tiny = fixture.addRow(*fixture.sottovox, "tiny", "Tiny");
    SottovoxModel* onDevice = fixture.addRow(*fixture.apple, "apple_on_device", "On-device");
    auto vm = page<TranscribeCommonSettingVM>(SettingsTab::transcribe);
    vm->setDefaultModelID("tiny");
    QSignalSpy changes(vm.get(), &TranscribeCommonSettingVM::defaultModelNoteChanged);

    struct Case {
        const char* name;
        bool tinyDownloaded;
        bool onDeviceDownloaded;
        const char* note;
    };
    const Case cases[] = {
        {"nothing downloaded", false, false, "Tiny is not downloaded, and no other model is: download one to transcribe."},
        {"another runs instead", false, true, "Tiny is not downloaded. New jobs use On-device until it is."},
        {"the default is downloaded", true, true, ""},
    };
    for (const Case& c : cases) {
        tiny->setIsDownloaded(c.tinyDownloaded);
        onDevice->setIsDownloaded(c.onDeviceDownloaded);
        EXPECT_EQ(vm->defaultModelNote().toStdString(), c.note) << c.name;
    }
    EXPECT_GE(changes.count(), 1) << "the note follows the rows' downloads";
    vm->setDefaultModelID("no_such_model");
    EXPECT_EQ(vm->defaultModelNote(), "") << "an id that names no row shows no entry, as the picker does";
}

// The vocabulary is kept in the settings file; its note speaks of the model new jobs run with.
TEST_F(SettingsPagesTest, TheVocabularyIsStoredAndItsNoteFollowsTheRunningModel)
{
    fixture.whisperCpp->setModels({});
    SottovoxModel* tiny = fixture.addRow(*fixture.sottovox, "tiny", "Tiny");
    SottovoxModel* onDevice = fixture.addRow(*fixture.apple, "apple_on_device", "On-device");
    tiny->setIsDownloaded(true);
    onDevice->setIsDownloaded(true);
    onDevice->setModelType(ModelType::apple);
    auto vm = page<TranscribeCommonSettingVM>(SettingsTab::transcribe);
    vm->setDefaultModelID("tiny");
    QSignalSpy changes(vm.get(), &TranscribeCommonSettingVM::vocabularyChanged);

    vm->setVocabulary("Anna Lindqvist\nScrivora\n");
    EXPECT_EQ(Vocabulary::setting(), "Anna Lindqvist\nScrivora\n");
    EXPECT_EQ(vm->vocabularyNote(), "Uses 2 of 2 terms");
    vm->setDefaultModelID("apple_on_device");
    EXPECT_EQ(vm->vocabularyNote(),
              "PocketSphinx cannot use a vocabulary: only Whisper models (whisper.cpp and Sottovox) take it.");
    EXPECT_GE(changes.count(), 2) << "the note follows the list and the model";
    vm->setVocabulary("");
    EXPECT_EQ(Vocabulary::setting(), "");
}

TEST_F(SettingsPagesTest, TheLanguageListFollowsTheModelAndKeepsTheStoredLanguage)
{
    fixture.addRow(*fixture.marlowave, "Marlowave_v2", "Parakeet V2");
    fixture.addRow(*fixture.sottovox, "Marlowave_v2", "A Sottovox row of the same id");
    auto vm = page<TranscribeCommonSettingVM>(SettingsTab::transcribe);
    vm->setDefaultLanguageID("fr");

    struct Case {
        const char* modelId;
        int count;
        const char* first;
    };
    const Case cases[] = {
        {"no_such_model", 98, "auto"},
        {"Marlowave_v2", 1, "en"},
        {"whisper_cpp_large_v3", 98, "auto"},
    };
    for (const Case& c : cases) {
        vm->setDefaultModelID(c.modelId);
        const QVariantList languages = vm->languages();
        ASSERT_EQ(languages.size(), c.count) << c.modelId;
        EXPECT_EQ(languages.first().toMap()["id"], c.first) << c.modelId;
        EXPECT_EQ(vm->defaultLanguageID(), "fr") << "choosing a model leaves the stored language";
    }
    vm->setDefaultModelID("Marlowave_v2");
    EXPECT_EQ(vm->selectedModel()->parent(), fixture.sottovox.get()) << "Sottovox is searched first";
}

TEST_F(SettingsPagesTest, AStoredLanguageTheModelDoesNotOfferIsExplainedAndKept)
{
    fixture.addRow(*fixture.apple, "apple_on_device", "On-device (PocketSphinx)");
    fixture.addRow(*fixture.sottovox, "tiny", "Tiny");
    auto vm = page<TranscribeCommonSettingVM>(SettingsTab::transcribe);

    struct Case {
        const char* modelId;
        const char* languageId;
        const char* note;
    };
    const Case cases[] = {
        {"apple_on_device", "auto", "Auto Detect is not available with On-device (PocketSphinx). Choose one of its languages."},
        {"apple_on_device", "fr", ""},
        {"apple_on_device", "xx", "xx is not available with On-device (PocketSphinx). Choose one of its languages."},
        {"tiny", "auto", ""},
        {"no_such_model", "xx", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.modelId + std::string(" ") + c.languageId);
        vm->setDefaultModelID(c.modelId);
        vm->setDefaultLanguageID(c.languageId);
        EXPECT_FALSE(vm->languages().isEmpty());
        EXPECT_EQ(vm->languageNote(), c.note);
        EXPECT_EQ(vm->defaultLanguageID(), c.languageId);
    }
}

TEST_F(SettingsPagesTest, TwoChangesMakeOneSaveAfterTheQuietTime)
{
    fixture.settings->setDefaultModelID("tiny");
    fixture.settings->save();
    auto vm = page<TranscribeCommonSettingVM>(SettingsTab::transcribe);
    vm->setAutoStartOnImport(false);
    fixture.clock.advance(200ms);
    vm->setDefaultModelID("base");
    fixture.clock.advance(399ms);
    EXPECT_EQ(fixture.stored().setting->defaultModelID(), "tiny");
    EXPECT_EQ(fixture.stored().setting->autoStartTranscribeOnImport(), true) << "the first change's save was dropped";
    fixture.clock.advance(1ms);
    EXPECT_EQ(fixture.stored().setting->defaultModelID(), "base");
    EXPECT_EQ(fixture.stored().setting->autoStartTranscribeOnImport(), false);
    EXPECT_EQ(fixture.clock.pendingCount(), 0);
}

TEST_F(SettingsPagesTest, RecordingSwitchesGreyOutByTheirRulesWithoutChangingValues)
{
    struct Case {
        std::optional<bool> detect;
        std::optional<bool> transcribe;
        bool meetingSwitches;
        bool autoExport;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, true, false},
        {true, false, true, false},
        {true, true, true, true},
        {false, true, false, false},
        {std::nullopt, true, true, true},
    };
    auto vm = page<MeetingSettingsVM>(SettingsTab::meetings);
    for (const Case& c : cases) {
        fixture.settings->setDetectMeetings(c.detect);
        fixture.settings->setAutoTranscribeAfterRecording(c.transcribe);
        EXPECT_EQ(vm->meetingSwitchesEnabled(), c.meetingSwitches);
        EXPECT_EQ(vm->autoExportEnabled(), c.autoExport);
    }
    fixture.settings->setDetectMeetings(std::nullopt);
    EXPECT_TRUE(vm->detectMeetings()) << "unset detection reads on";
    fixture.settings->setAutoExportAfterMeetingTranscribe(true);
    vm->setDetectMeetings(false);
    EXPECT_EQ(fixture.settings->autoExportAfterMeetingTranscribe(), true);
    EXPECT_TRUE(vm->showFormats()) << "the formats stay visible while export is on";
    fixture.settings->setAutoExportAfterMeetingTranscribe(std::nullopt);
    EXPECT_FALSE(vm->showFormats());
}

TEST(MeetingFormatsTest, TickingAndUntickingRewriteTheStoredList)
{
    struct Case {
        std::optional<QString> stored;
        const char* format;
        bool chosen;
        const char* expected;
    };
    const Case cases[] = {
        {QString("Text"), "PDF", true, "Text,PDF"},
        {QString("Text,PDF"), "JSON", true, "Text,PDF,JSON"},
        {QString("Text,PDF"), "Text", true, "Text,PDF"},
        {QString("Text,SRT,Text"), "Text", false, "SRT"},
        {QString("Text,,SRT"), "VTT", true, "Text,SRT,VTT"},
        {QString("text,SRT"), "SRT", false, "text"},
        {QString("Text"), "Text", false, ""},
        {std::nullopt, "CSV", true, "CSV"},
        {std::nullopt, "CSV", false, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MeetingSettingsVM::toggledFormats(c.stored, c.format, c.chosen), c.expected)
            << c.stored.value_or("(unset)").toStdString() << " " << c.format;
}

TEST_F(SettingsPagesTest, TheMicrophoneListFollowsTheDevicesAndKeepsTheStoredId)
{
    fixture.settings->setDefaultMicID(QString("usb"));
    auto vm = page<MeetingSettingsVM>(SettingsTab::meetings);
    EXPECT_TRUE(vm->microphones().isEmpty());
    fixture.microphones.setDevices({{"usb", "USB Audio"}, {"zoom-in", "ZoomAudioDevice"}});
    emit fixture.pages->microphonesChanged();
    ASSERT_EQ(vm->microphones().size(), 1) << "the meeting apps' own inputs are left out";
    EXPECT_EQ(vm->microphones().first().toMap()["name"], "USB Audio");
    fixture.microphones.setDevices({});
    emit fixture.pages->microphonesChanged();
    EXPECT_TRUE(vm->microphones().isEmpty());
    EXPECT_EQ(vm->defaultMicID(), "usb");
}

TEST_F(SettingsPagesTest, TheDeepLBlockShowsForDeepLAndKeepsItsValuesWhileHidden)
{
    auto vm = page<TranslateSettingsVM>(SettingsTab::translation);
    EXPECT_EQ(vm->engine(), "apple");
    EXPECT_FALSE(vm->showDeepLBlock());
    EXPECT_EQ(vm->engineNote(),
              "On-device translation uses Apertium and works for the language pairs installed on this system.");
    vm->setEngine("deepL");
    EXPECT_TRUE(vm->showDeepLBlock());
    EXPECT_EQ(vm->plan(), "free");
    vm->setApiKey("  key with blanks  ");
    vm->setPlan("paid");
    vm->setEngine("apple");
    EXPECT_FALSE(vm->showDeepLBlock());
    vm->setEngine("deepL");
    EXPECT_EQ(vm->apiKey(), "  key with blanks  ") << "kept exactly as typed";
    EXPECT_EQ(vm->plan(), "paid");
}

TEST_F(SettingsPagesTest, TheDeepLKeyNeverReachesTheStoreFileOrTheLog)
{
    const QString key = "dl-7c1f0e9a-secret-4b2d:fx";
    StdoutCapture log;
    {
        auto vm = page<TranslateSettingsVM>(SettingsTab::translation);
        vm->setEngine("deepL");
        for (qsizetype typed = 1; typed <= key.size(); ++typed)
            vm->setApiKey(key.left(typed));
        fixture.clock.advance(400ms);
    }
    EXPECT_EQ(fixture.stored().setting->deepLAPIKey(), key) << "the key comes back from the secret store";
    EXPECT_FALSE(storeBytes().contains("7c1f0e9a"));
    EXPECT_FALSE(log.text().contains("7c1f0e9a")) << log.text().toStdString();
}

TEST_F(SettingsPagesTest, AnOldKeyInClearIsMovedOutOfTheStoreOnce)
{
    const QString path = fixture.home.dataHome() + "/default.store";
    fixture.gate.reset();
    fixture.settings.reset();
    {
        Result<std::unique_ptr<SqliteDatabase>> database = SqliteDatabase::open(path);
        ASSERT_TRUE(database);
        ASSERT_FALSE(database.value()->execute("UPDATE SystemSetting SET deepLAPIKey = 'old-clear-9f3e'"));
    }
    StdoutCapture log;
    SettingsFixture::Stored reopened = fixture.stored();
    EXPECT_EQ(reopened.setting->deepLAPIKey(), "old-clear-9f3e");
    EXPECT_FALSE(storeBytes().contains("old-clear-9f3e"));
    EXPECT_FALSE(log.text().contains("old-clear-9f3e"));
    reopened.context.reset();
    EXPECT_EQ(fixture.stored().setting->deepLAPIKey(), "old-clear-9f3e") << "moved once, kept since";
}

TEST_F(SettingsPagesTest, PresetsAreNumberedFromTheCountAndListedOldestFirst)
{
    auto vm = page<SpeakerPresetSettingVM>(SettingsTab::speakerPreset);
    vm->addSpeakerPreset();
    vm->addSpeakerPreset();
    QList<DefaultSpeaker*> presets = vm->presets();
    ASSERT_EQ(presets.size(), 2);
    EXPECT_EQ(presets.at(0)->name(), "Speaker 1");
    EXPECT_TRUE(QRegularExpression("^#[0-9A-F]{6}$").match(presets.at(0)->color().value_or("")).hasMatch());
    EXPECT_EQ(presets.at(0)->display(), true);
    vm->deleteSpeakerPreset(presets.at(0)->id());
    vm->addSpeakerPreset();
    EXPECT_EQ(vm->presets().last()->name(), "Speaker 2") << "numbered from the count, not the names";

    vm->recolor(vm->presets().first()->id(), QColor(255, 128, 0, 40));
    EXPECT_EQ(vm->presets().first()->color(), "#FF8000") << "red, green and blue only";
    vm->rename(vm->presets().first()->id(), "");

    // Oldest first, whatever the names, as a fresh page reads the store.
    vm->presets().first()->setDateCreated(QDateTime::currentDateTime().addDays(1));
    fixture.context->save();
    auto reread = page<SpeakerPresetSettingVM>(SettingsTab::speakerPreset);
    ASSERT_EQ(reread->presets().size(), 2);
    EXPECT_EQ(reread->presets().last()->name(), "");
    EXPECT_EQ(fixture.stored().context->fetchAll<DefaultSpeaker>().value().size(), 2);
}

// The token field keeps what is typed in the secret store and nowhere else, and shows why
// it cannot be kept or which variable overrides it.
TEST_F(SettingsPagesTest, TheHubTokenIsKeptInTheSecretStoreOnly)
{
    const QString secrets = fixture.home.dataHome() + "/hub-secrets.json";
    const auto useFile = [](const QString& path) {
        HubAccessToken::setStoreFactory([path]() -> Result<std::shared_ptr<SecretStore>> {
            return std::shared_ptr<SecretStore>(std::make_shared<SecretFileStore>(path));
        });
    };
    const auto stored = [&] { return SecretFileStore(secrets).read(HubAccessToken::secretName).value(); };
    const auto readPage = [&] {
        auto vm = page<SpeakerPresetSettingVM>(SettingsTab::speakerPreset);
        EXPECT_TRUE(QTest::qWaitFor([&] { return vm->hubToken()->isRead(); }, hangCeilingMs));
        return vm;
    };
    qunsetenv("HF_TOKEN");
    useFile(secrets);
    auto vm = readPage();
    HubTokenSettingVM* token = vm->hubToken();
    EXPECT_EQ(token->token(), "");
    EXPECT_EQ(token->note(), "");
    // Only while the token is typed and kept: a capture around the whole test would swallow its failures.
    QString printed;
    bool kept = false;
    {
        StdoutCapture log;
        token->setToken("  hf_typedToken42\n");
        kept = QTest::qWaitFor([&] { return stored() == QString("hf_typedToken42"); }, hangCeilingMs);
        fixture.context->save();
        printed = log.text();
    }
    EXPECT_EQ(token->token(), "hf_typedToken42") << "a paste's spaces and line break are dropped";
    ASSERT_TRUE(kept);
    EXPECT_EQ(HubAccessToken::userToken(), "hf_typedToken42");
    EXPECT_FALSE(storeBytes().contains("hf_typedToken42"));
    EXPECT_FALSE(printed.contains("hf_typedToken42"));

    useFile(secrets);
    EXPECT_EQ(readPage()->hubToken()->token(), "hf_typedToken42") << "read back from the secret store";
    readPage()->hubToken()->setToken("");
    ASSERT_TRUE(QTest::qWaitFor([&] { return stored() == std::nullopt; }, hangCeilingMs)) << "an emptied field removes it";

    qputenv("HF_TOKEN", "from-environment");
    EXPECT_EQ(readPage()->hubToken()->note(), "HF_TOKEN is set in this app's environment; downloads use it instead of this token.");

    // A line break inside a token would add headers of its own to every request: refused where it is typed
    // and where the environment gives it, saying why, and the kept token stays.
    qputenv("HF_TOKEN", "abc\nX-Injected: yes");
    EXPECT_EQ(readPage()->hubToken()->note(), "HF_TOKEN holds a line break or another control character, which no "
                                              "request may carry. Set it again without it.");
    qunsetenv("HF_TOKEN");
    auto typing = readPage();
    typing->hubToken()->setToken("hf_kept");
    ASSERT_TRUE(QTest::qWaitFor([&] { return stored() == QString("hf_kept"); }, hangCeilingMs));
    typing->hubToken()->setToken("abc\r\nX-Injected: yes");
    EXPECT_EQ(typing->hubToken()->note(), "The model hub token holds a line break or another control character, which no "
                                          "request may carry. Enter it again without it.");
    EXPECT_EQ(typing->hubToken()->token(), "hf_kept");
    EXPECT_EQ(HubAccessToken::userToken(), "hf_kept");
    typing->hubToken()->setToken("hf_kept");
    EXPECT_EQ(typing->hubToken()->note(), "") << "a usable token clears the refusal";

    // Its folder's place is taken by a file, so nothing can be written there.
    QFile blocker(fixture.home.dataHome() + "/blocked");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    useFile(blocker.fileName() + "/secrets.json");
    auto failing = readPage();
    failing->hubToken()->setToken("hf_unsaved");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !failing->hubToken()->note().isEmpty(); }, hangCeilingMs));
    EXPECT_TRUE(failing->hubToken()->note().startsWith("The token could not be saved: ")) << failing->hubToken()->note().toStdString();
    EXPECT_EQ(failing->hubToken()->token(), "hf_unsaved") << "kept in memory for this session";
    HubAccessToken::setStoreFactory([] { return SecretStore::create(); });
}

// This program's session bus has no Secret Service at all: a typed key goes to the private file, and
// its field says so, as with a locked keyring.
TEST_F(SettingsPagesTest, WithNoSecretServiceTheKeyFieldsSayWhereKeysAreKept)
{
    qunsetenv("HF_TOKEN");
    HubAccessToken::setStoreFactory([] { return SecretStore::create(); });
    const QString file = fixture.home.dataHome() + "/Quillmark/data/secrets.json";
    const QString keptInFile = "The keyring did not store the key; it is kept in a file only you can read: " + file;
    auto speakers = page<SpeakerPresetSettingVM>(SettingsTab::speakerPreset);
    ASSERT_TRUE(QTest::qWaitFor([&] { return speakers->hubToken()->isRead(); }, hangCeilingMs));
    speakers->hubToken()->setToken("hf_typedToken42");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return SecretFileStore(file).read(HubAccessToken::secretName).value() == QString("hf_typedToken42"); },
        hangCeilingMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return speakers->hubToken()->keyring()->text() == keptInFile; }, hangCeilingMs))
        << speakers->hubToken()->keyring()->text().toStdString();
    // The application's store keeps its keys in the same place and its key fields say so too.
    auto opened = ModelContext::open(fixture.home.dataHome() + "/app.store");
    ASSERT_TRUE(opened.ok()) << opened.error().description.toStdString();
    SystemSettingVM settings(*opened.value(), fixture.clock);
    TranslateSettingsVM deepL(settings, *opened.value());
    deepL.setApiKey("dl-typed-0042:fx");
    fixture.clock.advance(1s);
    EXPECT_TRUE(QTest::qWaitFor([&] { return deepL.keyring()->text() == keptInFile; }, hangCeilingMs))
        << deepL.keyring()->text().toStdString();
}

TEST_F(SettingsPagesTest, TheInstallerWritesAPrivateScriptAndOpensItInATerminal)
{
    auto vm = page<YouTubeSettingsVM>(SettingsTab::youtube);
    fixture.terminal.installed = {"xterm"};
    fixture.terminal.variable = "kitty";
    vm->installVideoDownloadTools();
    ASSERT_EQ(fixture.terminal.started.size(), 1);
    const QStringList command = fixture.terminal.started.first();
    ASSERT_EQ(command.size(), 3);
    EXPECT_EQ(command.at(0), "/usr/bin/xterm");
    EXPECT_EQ(command.at(1), "-e");
    const QString script = command.at(2);

    const QFileInfo file(script);
    EXPECT_EQ(file.fileName(), "install_tools.sh");
    const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    const int ownerGroupOther = 0x7077;
    EXPECT_EQ(int(file.permissions()) & ownerGroupOther, int(ownerOnly));
    EXPECT_EQ(int(QFileInfo(file.absolutePath()).permissions()) & ownerGroupOther, int(ownerOnly));
    EXPECT_TRUE(file.absolutePath().startsWith(fixture.home.path())) << "a private folder, not the shared temporary one";
    QFile text(script);
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    const QString body = QString::fromUtf8(text.readAll());
    EXPECT_EQ(body, ToolInstaller::scriptText());
    EXPECT_TRUE(body.startsWith("#!/bin/bash\n"));
    for (const char* expected : {"apt-get install -y yt-dlp", "pkexec", "sudo", "=== Verifying installation ===",
                                 "installation failed", "finish 1", "Press any key to close this window..."})
        EXPECT_TRUE(body.contains(expected)) << expected;
    for (const char* forbidden : {"curl", "zshrc", "zprofile", ".bashrc", ".profile", "/tmp", "export PATH"})
        EXPECT_FALSE(body.contains(forbidden)) << forbidden;
}

TEST(TerminalLauncherTest, TheFirstTerminalFoundRunsTheScript)
{
    struct Case {
        QStringList installed;
        QString variable;
        QStringList expected;
    };
    const Case cases[] = {
        {{"x-terminal-emulator", "xterm"}, "kitty", {"/usr/bin/x-terminal-emulator", "-e", "/s.sh"}},
        {{"kitty", "xterm"}, "kitty", {"/usr/bin/kitty", "-e", "/s.sh"}},
        {{"gnome-terminal", "xterm"}, "", {"/usr/bin/gnome-terminal", "--", "/s.sh"}},
        {{"xterm"}, "", {"/usr/bin/xterm", "-e", "/s.sh"}},
    };
    for (const Case& c : cases) {
        RecordingTerminal terminal;
        terminal.installed = c.installed;
        terminal.variable = c.variable;
        EXPECT_EQ(terminal.command("/s.sh"), c.expected);
    }
    RecordingTerminal none;
    none.installed.clear();
    EXPECT_EQ(none.command("/s.sh"), std::nullopt);
    EXPECT_FALSE(none.open("/s.sh"));
    EXPECT_TRUE(none.started.isEmpty());
}

TEST_F(SettingsPagesTest, AnInstallWithoutATerminalIsReportedAsFailed)
{
    auto vm = page<YouTubeSettingsVM>(SettingsTab::youtube);
    fixture.terminal.installed.clear();
    StdoutCapture log;
    vm->installVideoDownloadTools();
    EXPECT_TRUE(log.text().startsWith("Failed to create or run installation script: no terminal emulator"))
        << log.text().toStdString();
    EXPECT_EQ(vm->installError(), "Could not start the installer: no terminal emulator could be started.")
        << "the page shows why";

    fixture.terminal.installed = {"xterm"};
    vm->installVideoDownloadTools();
    EXPECT_EQ(vm->installError(), "") << "a start that works clears it";
}

TEST_F(SettingsPagesTest, WebVideoSwitchesStoreDefiniteValues)
{
    fixture.settings->setUseSystemInstalledTools(std::nullopt);
    auto vm = page<YouTubeSettingsVM>(SettingsTab::youtube);
    EXPECT_FALSE(vm->useSystemInstalledTools());
    vm->setUseSystemInstalledTools(true);
    vm->setDownloadHighestResolution(true);
    fixture.clock.advance(400ms);
    EXPECT_EQ(fixture.stored().setting->useSystemInstalledTools(), true);
    EXPECT_EQ(fixture.stored().setting->downloadHighestResolution(), true);
}

// The rules start at their defaults, are kept within their ranges, and read back as every other reader reads them.
TEST_F(SettingsPagesTest, SubtitleRulesStartAtTheDefaultsAndAreSavedWithinTheirRanges)
{
    auto vm = page<SubtitleSettingsVM>(SettingsTab::subtitles);
    EXPECT_EQ(vm->maxLineLength(), 42);
    EXPECT_EQ(vm->maxLines(), 2);
    EXPECT_EQ(vm->maxCharactersPerSecond(), 17);
    EXPECT_EQ(vm->minDuration(), 0.8);
    EXPECT_EQ(vm->maxDuration(), 7);
    EXPECT_EQ(vm->minGapMs(), 80);

    vm->setMaxLineLength(37);
    vm->setMaxLines(9);
    vm->setMaxCharactersPerSecond(15.5);
    vm->setMinDuration(1.2);
    vm->setMaxDuration(0.5);
    vm->setMinGapMs(120);
    EXPECT_EQ(vm->maxLines(), 4) << "kept within 1 to 4";
    EXPECT_EQ(vm->maxDuration(), 1.2) << "the longest cue is never shorter than the shortest";
    const SubtitleRules stored = SubtitleRuleSettings::load();
    EXPECT_EQ(stored, (SubtitleRules{37, 4, 15.5, 1.2, 1.2, 0.12}));
    EXPECT_EQ(page<SubtitleSettingsVM>(SettingsTab::subtitles)->maxLineLength(), 37) << "a new page reads them back";

    vm->restoreDefaults();
    EXPECT_EQ(SubtitleRuleSettings::load(), SubtitleRules{});
}

// The page stores what the dictation code reads, says why a key cannot serve, lists the commands the code
// acts on, and lists and copies the recent dictations.
TEST_F(SettingsPagesTest, DictationPageStoresTheShortcutAndListsCommandsAndDictations)
{
    auto vm = page<DictationSettingsVM>(SettingsTab::dictation);
    QSignalSpy changed(vm.get(), &DictationSettingsVM::changed);
    EXPECT_EQ(vm->shortcutText(), QString());
    vm->captureKey(Qt::Key_D, int(Qt::ControlModifier | Qt::AltModifier));
    EXPECT_EQ(DictationSettings::shortcut(), QStringLiteral("Ctrl+Alt+D"));
    EXPECT_EQ(vm->shortcutText(), QStringLiteral("Ctrl+Alt+D"));
    EXPECT_GE(changed.count(), 1);
    vm->captureKey(Qt::Key_Q, int(Qt::NoModifier));
    EXPECT_EQ(DictationSettings::shortcut(), QStringLiteral("Ctrl+Alt+D")) << "a refused key replaced the shortcut";
    EXPECT_TRUE(vm->shortcutError().startsWith(QStringLiteral("Q would stop that character"))) << vm->shortcutError().toStdString();
    vm->setMode(QStringLiteral("hold"));
    EXPECT_EQ(DictationSettings::mode(), DictationSettings::Mode::hold);
    vm->clearShortcut();
    EXPECT_EQ(DictationSettings::shortcut(), QString());
    EXPECT_TRUE(vm->shortcutError().isEmpty());

    QStringList phrases;
    for (const QVariant& command : vm->voiceCommands())
        phrases.append(command.toMap().value("phrase").toString());
    EXPECT_EQ(phrases, (QStringList{"new line", "new paragraph", "period", "full stop", "comma", "question mark",
                                    "exclamation mark", "scratch that"}));

    // The offscreen platform takes no shortcut: the page gives the command to bind instead.
    EXPECT_FALSE(vm->shortcutAvailable());
    vm->copy(vm->bindCommand());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("scrivora --dictate toggle"));

    QSignalSpy historyChanged(vm.get(), &DictationSettingsVM::historyChanged);
    fixture.dictationHistory.add({QStringLiteral("Dear Anna,"), QDateTime::currentDateTime(), QStringLiteral("Thunderbird")});
    EXPECT_EQ(historyChanged.count(), 1);
    ASSERT_EQ(vm->history().size(), 1);
    EXPECT_EQ(vm->history().at(0).toMap().value("application"), QStringLiteral("Thunderbird"));
}

} // namespace
