/*
 * Checks SystemSettingVM, which loads the settings record through a ModelContext, publishes its
 * values and writes edits back. Many cases fill the store through one context, close it at the end
 * of a block, then open another and build the view model on it. Results are read with stored(),
 * whose separate connection sees what has reached the file and not what is merely held in memory.
 * This is how the cases tell changes that wait for save() from those written at once. Time and
 * microphones are fakes, so the test decides when a delay ends and which devices exist.
 */
#include "model/SystemSettingVM.h"

#include "FakeAudioInputs.h"
#include "FakeScheduler.h"
#include "StoreFixture.h"

#include "model/SqliteDatabase.h"
#include "model/SystemSetting.h"

#include <QDir>

using namespace std::chrono_literals;

namespace {

const AudioDevice kUsbMicrophone{"alsa_input.usb-0d8c_USB_Audio-00.mono-fallback", "USB Audio Mono"};
// Recognised by "Built-in" in its name; the id gives no such hint.
const AudioDevice kBuiltInMicrophone{"alsa_input.pci-0000_00_1f.3.analog-stereo", "Built-in Audio Analog Stereo"};

} // namespace

class SystemSettingVMTest : public StoreFixture {
protected:
    // The view model works on the given context, so callers declare the context first and it is
    // destroyed last. Devices must be set before this call, because the default microphone has
    // been chosen by the time it returns.
    std::unique_ptr<SystemSettingVM> makeVM(ModelContext& context)
    {
        return std::make_unique<SystemSettingVM>(context, clock, microphones);
    }

    // The settings rows as a second connection reads them from the file right now.
    struct Stored {
        // Kept beside the rows so that the context which fetched them stays open for as long as
        // they are read.
        std::unique_ptr<ModelContext> context;
        QList<SystemSetting*> rows;
        // Needs at least one row, since QList::first() may not be called on an empty list.
        SystemSetting& first() const { return *rows.first(); }
    };
    Stored stored()
    {
        Stored read{openStore(), {}};
        read.rows = read.context->fetchAll<SystemSetting>().value();
        // Secrets are not read along with the rows. Asking for them and waiting here lets a test
        // compare deepLAPIKey() like any other field.
        read.context->requestSecrets();
        read.context->finishSecretWork();
        EXPECT_FALSE(read.rows.isEmpty());
        return read;
    }

    QList<AIServiceInstance*> storedInstances(ModelContext& context)
    {
        return context.fetchAll<AIServiceInstance>().value();
    }

    // Runs SQL on the store file through its own connection, behind the context's back.
    void executeBehindTheContext(const QString& sql)
    {
        // The open context is not told of this change, which lets a test make its next fetch or
        // save fail.
        Result<std::unique_ptr<SqliteDatabase>> database = SqliteDatabase::open(storePath());
        ASSERT_TRUE(database);
        ASSERT_FALSE(database.value()->execute(sql));
    }

    // Starts the next case of a table from an empty store.
    void removeStore()
    {
        // The companions go as well, so that an old log never sits beside a new database. Contexts
        // on the store must be closed by then; the loops below declare theirs inside the loop
        // body.
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(storePath() + suffix);
    }

    QString documentsMedia() const { return home.path() + "/Documents/scrivora/media"; }

    FakeScheduler clock;
    // The USB device comes first, so simply taking the first device in the list would fail the
    // default microphone checks.
    FakeAudioInputs microphones{{kUsbMicrophone, kBuiltInMicrophone}};
};

TEST_F(SystemSettingVMTest, FirstStartCreatesTheRecordWithInitialValues)
{
    auto context = openStore();
    auto vm = makeVM(*context);

    ASSERT_TRUE(vm->setting());
    EXPECT_EQ(vm->audioSavePath(), QUrl::fromLocalFile(documentsMedia()));
    EXPECT_TRUE(QDir(documentsMedia()).exists());
    EXPECT_EQ(vm->defaultMicID(), kBuiltInMicrophone.id);
    EXPECT_TRUE(vm->useGPU());

    // Held in a variable because record refers into it; a temporary would be gone after the
    // statement.
    const Stored read = stored();
    ASSERT_EQ(read.rows.size(), 1);
    const SystemSetting& record = read.first();
    EXPECT_EQ(record.id(), vm->setting()->id());
    EXPECT_EQ(record.id().size(), 36);
    EXPECT_EQ(record.id(), record.id().toUpper());
    // The new record keeps its own false while the view model already publishes true. The two
    // agree only after save() below.
    EXPECT_FALSE(record.useGPU());
    EXPECT_EQ(record.defaultMicID(), kBuiltInMicrophone.id);
    EXPECT_EQ(record.defaultLanguageID(), "auto");
    EXPECT_EQ(record.deepLAPIKey(), std::nullopt);
    EXPECT_EQ(record.audioSaveBookmark(), std::nullopt);
    EXPECT_EQ(record.whisperCppBeamSize(), 5);

    vm->save();
    EXPECT_TRUE(stored().first().useGPU());
}

TEST_F(SystemSettingVMTest, DefaultMicrophoneOnFirstStart)
{
    struct Case {
        const char* what;
        QList<AudioDevice> devices;
        std::optional<QString> expected;
    };
    // A device can match by id alone, as "BuiltInMicrophoneDevice" does despite the plain name
    // "Microphone". When several match, list order decides: "Internal Mic" on hw:1 wins over
    // "Built-in Mic" on hw:2. Filtering comes before matching, so "zoom-builtin" is not chosen
    // although its id contains "builtin".
    const Case cases[] = {
        {"built-in name after another device", {kUsbMicrophone, kBuiltInMicrophone}, kBuiltInMicrophone.id},
        {"builtin in the id, any case", {{"BuiltInMicrophoneDevice", "Microphone"}}, "BuiltInMicrophoneDevice"},
        {"internal in the name", {{"hw:1", "Internal Mic"}, {"hw:2", "Built-in Mic"}}, "hw:1"},
        {"a filtered device is never the default", {{"zoom-builtin", "ZoomAudioDevice"}}, std::nullopt},
        {"nothing built in", {kUsbMicrophone}, std::nullopt},
        {"no devices", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        removeStore();
        microphones.setDevices(c.devices);
        auto context = openStore();
        auto vm = makeVM(*context);
        EXPECT_EQ(vm->defaultMicID(), c.expected);
        // With no match the view model publishes no value, while the record holds an empty string.
        EXPECT_EQ(stored().first().defaultMicID(), c.expected.value_or(""));
    }
}

TEST_F(SystemSettingVMTest, AbsentOptionalValuesAreMappedAndWrittenBack)
{
    {
        auto context = openStore();
        auto* record = new SystemSetting;
        record->setDefaultLanguageID(std::nullopt);
        // This id is not among the fake devices. It is kept all the same, because only an empty or
        // absent id is replaced.
        record->setDefaultMicID("hw:9");
        record->setParakeetComputeUnits(std::nullopt);
        record->setDetectMeetings(std::nullopt);
        record->setTemperatureWhisperCpp(std::nullopt);
        record->setWhisperCppDecodingStrategy(std::nullopt);
        record->setWhisperCppBeamSize(std::nullopt);
        record->setMeetingAutoExportFormats(std::nullopt);
        context->insert(record);
        ASSERT_FALSE(context->save());
    }
    auto context = openStore();
    auto vm = makeVM(*context);
    // Absent values go two ways: these four are published as concrete defaults, while the next
    // four stay absent.
    EXPECT_EQ(vm->deepLAPIKey(), "");
    EXPECT_EQ(vm->parakeetComputeUnits(), ComputeUnits::neural);
    EXPECT_EQ(vm->whisperCppDecodingStrategy(), WhisperCppDecodingStrategy::greedy);
    EXPECT_EQ(vm->whisperCppBeamSize(), 5);
    EXPECT_EQ(vm->defaultLangugageId(), std::nullopt);
    EXPECT_EQ(vm->detectMeetings(), std::nullopt);
    EXPECT_EQ(vm->temperatureWhisperCpp(), std::nullopt);
    EXPECT_EQ(vm->meetingAutoExportFormats(), std::nullopt);
    EXPECT_EQ(vm->defaultMicID(), "hw:9");
    EXPECT_EQ(vm->audioSavePath(), QUrl::fromLocalFile(documentsMedia()));

    vm->save();
    const Stored read = stored();
    // Saving turns the published defaults into stored values, so these three are no longer absent
    // in the file.
    EXPECT_EQ(read.first().parakeetComputeUnits(), ComputeUnits::neural);
    EXPECT_EQ(read.first().whisperCppDecodingStrategy(), WhisperCppDecodingStrategy::greedy);
    EXPECT_EQ(read.first().whisperCppBeamSize(), 5);
    // Values published as absent must be written back as absent, not replaced by a default such as
    // "auto".
    EXPECT_EQ(read.first().defaultLanguageID(), std::nullopt);
    EXPECT_EQ(read.first().detectMeetings(), std::nullopt);
    EXPECT_EQ(read.first().meetingAutoExportFormats(), std::nullopt);
    EXPECT_EQ(read.first().defaultMicID(), "hw:9");
}

TEST_F(SystemSettingVMTest, StoredValuesArePublishedAndEditsSaved)
{
    {
        auto context = openStore();
        auto* record = new SystemSetting;
        record->setDefaultModelID("large_v3");
        record->setTranslateEngine(TranslateEngine::deepL);
        record->setDeepLAPIKey("key-123");
        record->setTheme("dark");
        record->setWhisperCppBeamSize(8);
        record->setUseSystemInstalledTools(true);
        context->insert(record);
        ASSERT_FALSE(context->save());
    }
    auto context = openStore();
    auto vm = makeVM(*context);
    EXPECT_EQ(vm->deepLAPIKey(), "") << "the key is read when first needed";
    bool ready = false;
    // The load finishes later and reports through the callback; finishSecretWork() waits for it,
    // so ready can be checked straight after.
    vm->loadSecrets([&] { ready = true; });
    context->finishSecretWork();
    EXPECT_TRUE(ready);
    EXPECT_EQ(vm->defaultModelID(), "large_v3");
    EXPECT_EQ(vm->translateEngine(), TranslateEngine::deepL);
    EXPECT_EQ(vm->deepLAPIKey(), "key-123");
    EXPECT_EQ(vm->theme(), "dark");
    EXPECT_EQ(vm->whisperCppBeamSize(), 8);
    EXPECT_EQ(vm->useSystemInstalledTools(), true);
    // The stored false wins here; the initial true is seen when the record is new or cannot be
    // read.
    EXPECT_FALSE(vm->useGPU());

    int themeChanges = 0;
    QObject::connect(vm.get(), &SystemSettingVM::themeChanged, [&] { ++themeChanges; });
    vm->setTheme("light");
    // Setting the same value again must not notify, hence one change for two calls.
    vm->setTheme("light");
    EXPECT_EQ(themeChanges, 1);
    vm->setDeepLPlan(DeepLPlan::paid);
    vm->setEnableNotifications(true);
    vm->save();
    const Stored read = stored();
    EXPECT_EQ(read.first().theme(), "light");
    EXPECT_EQ(read.first().deepLPlan(), DeepLPlan::paid);
    EXPECT_EQ(read.first().enableNotifications(), true);
    // The key was not edited, and saving the other fields must not lose it.
    EXPECT_EQ(read.first().deepLAPIKey(), "key-123");
}

TEST_F(SystemSettingVMTest, EmptyMicrophoneIdTakesTheBuiltInOneAndIsSaved)
{
    struct Case {
        const char* what;
        std::optional<QString> storedId;
        QList<AudioDevice> devices;
        std::optional<QString> expected;
    };
    // Only an empty or absent id is filled in. In the last case the USB id is stored while just
    // the built-in device is present, and it stays, so a microphone that is unplugged for now is
    // not forgotten.
    const Case cases[] = {
        {"empty id, built-in present", "", {kUsbMicrophone, kBuiltInMicrophone}, kBuiltInMicrophone.id},
        {"absent id, built-in present", std::nullopt, {kBuiltInMicrophone}, kBuiltInMicrophone.id},
        {"empty id, nothing built in", "", {kUsbMicrophone}, ""},
        {"a chosen id stays", kUsbMicrophone.id, {kBuiltInMicrophone}, kUsbMicrophone.id},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        removeStore();
        {
            auto context = openStore();
            auto* record = new SystemSetting;
            record->setDefaultMicID(c.storedId);
            context->insert(record);
            ASSERT_FALSE(context->save());
        }
        microphones.setDevices(c.devices);
        auto context = openStore();
        auto vm = makeVM(*context);
        EXPECT_EQ(vm->defaultMicID(), c.expected);
        // There is no save() before this: the filled-in id is already in the file once the view
        // model has been built.
        EXPECT_EQ(stored().first().defaultMicID(), c.expected.has_value() ? c.expected : c.storedId);
    }
}

TEST_F(SystemSettingVMTest, TwoSettingsRecordsUseTheFirstAndLeaveTheOther)
{
    QString secondId;
    {
        auto context = openStore();
        auto* first = new SystemSetting;
        first->setTheme("dark");
        auto* second = new SystemSetting;
        second->setTheme("light");
        // Copied out now, because the context that holds the record closes at the end of this
        // block.
        secondId = second->id();
        context->insert(first);
        context->insert(second);
        ASSERT_FALSE(context->save());
    }
    auto context = openStore();
    auto vm = makeVM(*context);
    EXPECT_EQ(vm->theme(), "dark");
    vm->setTheme("auto");
    vm->save();
    const Stored read = stored();
    ASSERT_EQ(read.rows.size(), 2);
    // The edit goes to the first record alone; the second keeps both its id and its theme.
    EXPECT_EQ(read.rows[0]->theme(), "auto");
    EXPECT_EQ(read.rows[1]->id(), secondId);
    EXPECT_EQ(read.rows[1]->theme(), "light");
}

TEST_F(SystemSettingVMTest, ScheduledSavesWaitForQuietAndCoalesce)
{
    auto context = openStore();
    auto vm = makeVM(*context);

    vm->setTheme("dark");
    // Each call restarts a 400 ms wait. The first would end at 300 + 100 ms, but the second call
    // at 300 ms moves the end to 700 ms. At 699 ms the file still has the old theme, and 1 ms
    // later both edits arrive in one save.
    vm->scheduleSave();
    clock.advance(300ms);
    vm->setDefaultModelID("base");
    vm->scheduleSave();
    clock.advance(399ms);
    EXPECT_EQ(stored().first().theme(), "auto");

    clock.advance(1ms);
    const Stored read = stored();
    EXPECT_EQ(read.first().theme(), "dark");
    EXPECT_EQ(read.first().defaultModelID(), "base");
    // The first timer was replaced and not left to fire later on its own.
    EXPECT_EQ(clock.pendingCount(), 0);
}

TEST_F(SystemSettingVMTest, ReleasedViewModelIsNotSavedByAPendingSave)
{
    auto context = openStore();
    auto vm = makeVM(*context);
    vm->setTheme("dark");
    vm->scheduleSave();
    vm.reset();
    // Well past the 400 ms wait, so a save still pending would have run by now, against a view
    // model that no longer exists. An edit that must survive needs save() before the release.
    clock.advance(1s);
    EXPECT_EQ(stored().first().theme(), "auto");
}

TEST_F(SystemSettingVMTest, ResetToDefaultsIsSavedAtOnce)
{
    auto context = openStore();
    auto vm = makeVM(*context);
    // Five values are moved away from their defaults; the theme is changed too, as one that the
    // reset must leave alone.
    vm->setAudioEncoder(ComputeUnits::cpu);
    vm->setTextDecoder(ComputeUnits::gpu);
    vm->setPromptPrefill(false);
    vm->setCachePrefill(false);
    vm->setTemperature(0.6f);
    vm->setTheme("dark");
    // Puts the changed values in the file first. Without this the file would hold the defaults
    // anyway and the last checks would prove nothing.
    vm->save();

    vm->resetToDefaults();
    EXPECT_EQ(vm->audioEncoder(), ComputeUnits::neural);
    EXPECT_EQ(vm->textDecoder(), ComputeUnits::neural);
    EXPECT_TRUE(vm->promptPrefill());
    EXPECT_TRUE(vm->cachePrefill());
    EXPECT_EQ(vm->temperature(), 0.0f);
    EXPECT_EQ(vm->theme(), "dark");

    // No save() follows the reset, so what is read here was written by the reset itself.
    const Stored read = stored();
    EXPECT_EQ(read.first().audioEncoder(), ComputeUnits::neural);
    EXPECT_EQ(read.first().textDecoder(), ComputeUnits::neural);
    EXPECT_TRUE(read.first().promptPrefill());
    EXPECT_TRUE(read.first().cachePrefill());
    EXPECT_EQ(read.first().temperature(), 0.0f);
    EXPECT_EQ(read.first().theme(), "dark");
}

TEST_F(SystemSettingVMTest, ChosenSaveFolderIsRememberedAcrossLaunches)
{
    const QString folder = home.path() + "/Recordings";
    ASSERT_TRUE(QDir().mkpath(folder));
    {
        auto context = openStore();
        auto vm = makeVM(*context);
        int changes = 0;
        QObject::connect(vm.get(), &SystemSettingVM::audioSavePathChanged, [&] { ++changes; });
        vm->setAudioSavePath(QUrl::fromLocalFile(folder));
        EXPECT_EQ(vm->audioSavePath(), QUrl::fromLocalFile(folder));
        EXPECT_EQ(changes, 1);
        // The bookmark is the folder's path as UTF-8 bytes, and it reaches the file without a call
        // to save().
        EXPECT_EQ(stored().first().audioSaveBookmark(), folder.toUtf8());
    }
    {
        auto context = openStore();
        auto vm = makeVM(*context);
        EXPECT_EQ(vm->audioSavePath(), QUrl::fromLocalFile(folder));

        testing::internal::CaptureStdout();
        // A folder that does not exist is still published for this session, but the stored
        // bookmark keeps the last good folder, which the next launch would use.
        vm->setAudioSavePath(QUrl::fromLocalFile(home.path() + "/missing"));
        EXPECT_NE(testing::internal::GetCapturedStdout().find("Failed to save audio path/bookmark: "), std::string::npos);
        EXPECT_EQ(vm->audioSavePath(), QUrl::fromLocalFile(home.path() + "/missing"));
        EXPECT_EQ(stored().first().audioSaveBookmark(), folder.toUtf8());
    }

    ASSERT_TRUE(QDir(folder).removeRecursively());
    auto context = openStore();
    // Capturing starts before the view model is built, because the bookmark is resolved, and its
    // failure printed, during construction.
    testing::internal::CaptureStdout();
    auto vm = makeVM(*context);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Failed to resolve bookmark: "), std::string::npos);
    // A chosen folder that has vanished gives no path at all; the default media folder does not
    // step in for it.
    EXPECT_EQ(vm->audioSavePath(), std::nullopt);
}

TEST_F(SystemSettingVMTest, UnreadableSettingsLeaveInitialValuesAndNothingToSave)
{
    auto context = openStore();
    // Dropped before the view model loads, so the fetch itself fails. That differs from finding no
    // rows, where a new record would be created.
    executeBehindTheContext("DROP TABLE SystemSetting");

    testing::internal::CaptureStdout();
    auto vm = makeVM(*context);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Failed to fetch SystemSetting: "), std::string::npos);
    // With no record setting() is null, so code that uses it has to check.
    EXPECT_EQ(vm->setting(), nullptr);
    EXPECT_TRUE(vm->useGPU());
    EXPECT_EQ(vm->defaultMicID(), std::nullopt);
    EXPECT_EQ(vm->audioSavePath(), std::nullopt);

    testing::internal::CaptureStdout();
    // Without a record the setter and save() do nothing and print nothing; even the published path
    // stays absent.
    vm->setAudioSavePath(QUrl::fromLocalFile(home.path()));
    vm->save();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(vm->audioSavePath(), std::nullopt);
    EXPECT_FALSE(context->hasChanges());
}

TEST_F(SystemSettingVMTest, FailedSaveIsReportedAndKeepsTheValuesInTheRecord)
{
    auto context = openStore();
    auto vm = makeVM(*context);
    // Dropped after loading this time, so the view model has its record and only the save can
    // fail.
    executeBehindTheContext("DROP TABLE SystemSetting");

    vm->setTheme("dark");
    testing::internal::CaptureStdout();
    vm->save();
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Failed to save SystemSetting: "), std::string::npos);
    // The values are copied into the record before the context tries to write. After the failure
    // they stay there as unsaved changes and are not rolled back.
    EXPECT_EQ(vm->setting()->theme(), "dark");
    EXPECT_TRUE(context->hasChanges());
}

TEST_F(SystemSettingVMTest, OnDeviceEndpointIsCreatedOnlyWhenMissing)
{
    struct Endpoint {
        const char* name;
        AIProviderType provider;
        bool isDefault;
    };
    struct Case {
        const char* what;
        QList<Endpoint> stored;
        bool created;
        bool createdIsDefault;
    };
    // The provider decides whether an endpoint is missing, not the name: "My Mac" counts as the
    // on-device one. A created endpoint becomes the default only if no stored endpoint already is,
    // so "OpenAI" keeps that role in the second case.
    const Case cases[] = {
        {"no endpoints", {}, true, true},
        {"another default", {{"OpenAI", AIProviderType::openAI, true}, {"Ollama", AIProviderType::ollama, false}}, true, false},
        {"none default", {{"Gemini", AIProviderType::google, false}}, true, true},
        {"on-device under another name", {{"My Mac", AIProviderType::apple, false}}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        removeStore();
        {
            auto context = openStore();
            for (const Endpoint& endpoint : c.stored)
                context->insert(new AIServiceInstance(endpoint.name, endpoint.provider, "", "", "", endpoint.isDefault));
            ASSERT_FALSE(context->save());
        }
        auto context = openStore();
        testing::internal::CaptureStdout();
        auto vm = makeVM(*context);
        const std::string printed = testing::internal::GetCapturedStdout();

        const QList<AIServiceInstance*> instances = vm->aiInstances();
        ASSERT_EQ(instances.size(), c.stored.size() + (c.created ? 1 : 0));
        EXPECT_EQ(printed.find("Created default on-device model instance") != std::string::npos, c.created);
        // Nothing was added, so the first entry is still the stored one and the checks on a new
        // endpoint do not apply.
        if (!c.created) {
            EXPECT_EQ(instances.first()->name(), c.stored.first().name);
            continue;
        }
        // The new endpoint is listed first even though the others were stored before it: with two
        // stored, it heads a list of three.
        const AIServiceInstance* onDevice = instances.first();
        EXPECT_EQ(onDevice->name(), "Apple");
        EXPECT_EQ(onDevice->provider(), AIProviderType::apple);
        EXPECT_EQ(onDevice->model(), "Apple model");
        EXPECT_EQ(onDevice->url(), "");
        EXPECT_EQ(onDevice->apiKey(), "");
        EXPECT_EQ(onDevice->isDefault(), c.createdIsDefault);

        // Read through another context without calling save(), which shows that the new endpoint
        // was written during construction.
        auto read = openStore();
        EXPECT_EQ(storedInstances(*read).size(), instances.size());
    }
}
