/*
 * Checks which model and which language a job's view model settles on. The tests publish catalogue
 * rows through the fixture, set the job's own wishes and the defaults in the settings, call
 * selectModel(), selectLanguage() or keepLanguageOffered(), and compare the resulting id. The
 * order of preference is written down in tables of cases, each with a new job so that an earlier
 * choice cannot leak into the next case. The last test runs a job that ended up with no model.
 */
#include "PipelineFixture.h"

#include "engines/whispercpp/WhisperCppModelVM.h"
#include "model/LanguageUtils.h"

namespace {

// Adds short ways to publish catalogues, make a job and read back the chosen row on top of the
// pipeline fixture.
class ModelSelectionTest : public PipelineFixture {
protected:
    // One row per catalogue, each downloaded or not as given.
    void catalogues(bool sottovoxDownloaded, bool parakeetDownloaded, bool appleDownloaded)
    {
        // "tiny" is listed first but is not downloaded in any case, so a search for the first
        // downloaded row has to step over it, and a default of "tiny" names a row that exists but
        // cannot be used.
        sottovox->setModels({makeRow("tiny", "Tiny", ModelType::whisper, false),
                             makeRow("base", "Base", ModelType::whisper, sottovoxDownloaded)});
        marlowave->setModels({makeRow("Marlowave_v3", "Parakeet V3", ModelType::marlowave, parakeetDownloaded)});
        apple->setModels({makeRow("apple_on_device", "On Device", ModelType::apple, appleDownloaded)});
    }

    TranscribeJob* job(std::optional<QString> model, std::optional<QString> language = std::nullopt)
    {
        // No file is written at this path; a test that goes on to transcribe needs real media from
        // speechFile().
        TranscribeJob* made = addJob("Talk", home.path() + "/talk.mp3", JobStatus::pending);
        made->setModel(model);
        made->setLanguage(language);
        return made;
    }

    // The text "none" stands for no selection, so the tables can compare it like any other id.
    static QString chosen(const TranscribeJobVM& viewModel)
    {
        return viewModel.selectedModel() ? viewModel.selectedModel()->id() : QString("none");
    }
};

} // namespace

// The job's model wins if it is downloaded, then the default, then the first downloaded row in the
// order Sottovox, Parakeet, platform speech.
TEST_F(ModelSelectionTest, JobModelThenDefaultThenFirstDownloadedInCatalogueOrder)
{
    struct Case {
        const char* name;
        bool sottovox, parakeet, apple;
        // Matched against a row's display name or its id; the first two cases reach the same row
        // both ways.
        std::optional<QString> jobModel;
        QString defaultModel;
        QString expected;
    };
    // In the third case the job's Parakeet row is not downloaded, and the expected result is the
    // default "apple_on_device" although "base" is downloaded too: the default outranks catalogue
    // order. In the fourth the default "tiny" is not downloaded, so the search goes on to "base".
    const Case cases[] = {
        {"job names a Parakeet row over a Sottovox default", true, true, true, QString("Parakeet V3"), "base",
         "Marlowave_v3"},
        {"job holds a row id, as bulk intake stores it", true, true, true, QString("Marlowave_v3"), "base",
         "Marlowave_v3"},
        {"job's row not downloaded: the default", true, false, true, QString("Parakeet V3"), "apple_on_device",
         "apple_on_device"},
        {"default not downloaded: first Sottovox row", true, true, true, std::nullopt, "tiny", "base"},
        {"no Sottovox row: Parakeet", false, true, true, std::nullopt, "tiny", "Marlowave_v3"},
        {"platform speech last", false, false, true, std::nullopt, "tiny", "apple_on_device"},
        {"nothing downloaded", false, false, false, QString("Base"), "base", "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        catalogues(c.sottovox, c.parakeet, c.apple);
        settings->setDefaultModelID(c.defaultModel);
        // A new job for each case matters because selectModel() keeps an earlier choice when it
        // finds nothing, which would hide the "none" expected in the last case.
        TranscribeJobVM& viewModel = jobVM(job(c.jobModel));
        viewModel.selectModel();
        EXPECT_EQ(chosen(viewModel), c.expected);
    }
}

// Places the whisper.cpp row in the order: it beats platform speech, yields to Parakeet, and still
// wins over a default when the job names it.
TEST_F(ModelSelectionTest, DownloadedWhisperCppRowsComeAfterParakeetAndBeforePlatformSpeech)
{
    // Has to come before the first jobVM() call, which builds the whisper.cpp catalogue from the
    // rows already in the store.
    installTinyModel();
    catalogues(false, false, true);
    TranscribeJobVM& first = jobVM(job(std::nullopt));
    first.selectModel();
    EXPECT_EQ(chosen(first), "whisper_cpp_large_v3");

    catalogues(false, true, true);
    TranscribeJobVM& second = jobVM(job(std::nullopt));
    second.selectModel();
    EXPECT_EQ(chosen(second), "Marlowave_v3");

    catalogues(false, false, true);
    // "Whisper Large V3" is the display name that installTinyModel() stored, while the expected
    // value below is the row's id.
    TranscribeJobVM& named = jobVM(job(QString("Whisper Large V3")));
    settings->setDefaultModelID("apple_on_device");
    named.selectModel();
    EXPECT_EQ(chosen(named), "whisper_cpp_large_v3");
}

TEST_F(ModelSelectionTest, AnEarlierChoiceStaysWhenNothingIsFound)
{
    catalogues(true, false, false);
    TranscribeJob* talk = job(std::nullopt);
    TranscribeJobVM& viewModel = jobVM(talk);
    viewModel.selectModel();
    ASSERT_EQ(chosen(viewModel), "base");
    // Only the catalogue is emptied. The row belongs to the fixture until teardown, so the view
    // model's pointer to it stays valid.
    sottovox->setModels({});
    viewModel.selectModel();
    EXPECT_EQ(chosen(viewModel), "base");
}

// The selected row is set by hand, so this test depends on no catalogue, only on the row's type
// and its offered languages.
TEST_F(ModelSelectionTest, LanguageFromTheJobThenTheDefaultThenEnglishThenTheFirstOffered)
{
    struct Case {
        const char* name;
        QString modelId;
        ModelType type;
        std::optional<QString> jobLanguage;
        std::optional<QString> defaultLanguage;
        QString expected;
        // Without a value the row's type decides what is offered; a list narrows that down to the
        // languages it names.
        std::optional<QStringList> installed = std::nullopt;
    };
    // "auto" counts as a language for the whisper.cpp row but not for platform speech, where it
    // falls through to the next choice. The installed list {"de", "fr"} yields "fr", so the first
    // language offered is not simply the first entry of that list.
    const Case cases[] = {
        {"job's language offered", "apple_on_device", ModelType::apple, QString("ja"), QString("en"), "ja"},
        {"job's language not offered: default", "Marlowave_v2", ModelType::marlowave, QString("ja"), QString("en"), "en"},
        {"nothing offered matches: English", "apple_on_device", ModelType::apple, QString("xx"), QString("auto"),
         "en"},
        {"platform speech offers only installed languages", "apple_on_device", ModelType::apple, QString("zh"),
         QString("zh"), "en", QStringList{"en"}},
        {"neither the job's, the default nor English installed: first installed", "apple_on_device",
         ModelType::apple, QString("auto"), std::nullopt, "fr", QStringList{"de", "fr"}},
        {"whisper.cpp rows take every language", "whisper_cpp_large_v3", ModelType::whisperCpp, QString("auto"),
         QString("en"), "auto"},
        {"whisper.cpp with a specific language", "whisper_cpp_large_v3", ModelType::whisperCpp, QString("cy"),
         std::nullopt, "cy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings->setDefaultLangugageId(c.defaultLanguage);
        TranscribeJobVM& viewModel = jobVM(job(std::nullopt, c.jobLanguage));
        SottovoxModel* row = makeRow(c.modelId, c.modelId, c.type, true);
        row->setOfferedLanguages(c.installed);
        viewModel.setSelectedModel(row);
        viewModel.selectLanguage();
        // Guards the dereference below; a failure here ends the whole test, not just this case.
        ASSERT_TRUE(viewModel.selectedLanguage().has_value());
        EXPECT_EQ(viewModel.selectedLanguage()->id, c.expected);
    }
}

// Changing the model must repair a language the new row does not offer, using the default and then
// English.
TEST_F(ModelSelectionTest, SwitchingToPlatformSpeechKeepsAnOfferedLanguageAndNeverFallsToTheFirstRow)
{
    SottovoxModel* platform = makeRow("apple_on_device", "On Device", ModelType::apple, true);
    platform->setOfferedLanguages(QStringList{"en", "fr"});
    SottovoxModel* whisper = makeRow("whisper_cpp_large_v3", "Whisper", ModelType::whisperCpp, true);
    struct Case {
        const char* name;
        QString chosen;
        std::optional<QString> defaultLanguage;
        QString expected;
    };
    const Case cases[] = {
        {"chosen language installed", "fr", QString("en"), "fr"},
        {"chosen language missing: default", "ja", QString("fr"), "fr"},
        {"chosen and default missing: English", "ja", QString("zh"), "en"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings->setDefaultLangugageId(c.defaultLanguage);
        TranscribeJobVM& viewModel = jobVM(job(std::nullopt));
        viewModel.setSelectedModel(whisper);
        // The language is set while the whisper.cpp row is selected, because that one takes every
        // language. After the switch, "ja" is not in {"en", "fr"}: a default of "fr" is taken,
        // while a default of "zh" is not offered either and leaves "en".
        viewModel.setSelectedLanguage(LanguageUtils::findLanguage(c.chosen));
        viewModel.setSelectedModel(platform);
        viewModel.keepLanguageOffered();
        ASSERT_TRUE(viewModel.selectedLanguage().has_value());
        EXPECT_EQ(viewModel.selectedLanguage()->id, c.expected);
    }
}

// The catalogues start empty and no model is installed, so selectModel() finds nothing; the media
// is real, so a missing file cannot be the cause of the failure.
TEST_F(ModelSelectionTest, StartingWithoutAModelFailsTheJobAndReportsIt)
{
    const QString media = speechFile("talk", "wav");
    TranscribeJob* talk = addJob("Talk", media, JobStatus::pending);
    TranscribeJobVM& viewModel = jobVM(talk);
    viewModel.selectModel();
    viewModel.selectLanguage();
    // Returns once the run has reported its end, which it must also do for a run that fails.
    runToEnd(viewModel);
    EXPECT_EQ(talk->jobStatus(), JobStatus::failed);
    EXPECT_FALSE(viewModel.errorMessage().has_value()); // reported on a later turn of the event loop
    EXPECT_TRUE(waitUntil([&] { return viewModel.errorMessage() == QString("No model selected"); }));
}
