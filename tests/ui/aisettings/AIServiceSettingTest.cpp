/*
 * Checks how stored AI endpoints, their cards and the page that lists them stay in step. The tests
 * change things through the page or a card, then look at three places: the card, the shared list
 * in settings, and the records a second context reads back from the file. The on-device endpoint
 * is part of the shared list and of the file but has no card, so counts of cards and of records
 * differ by one. Cards appear in the order their endpoints were added, which lets tests reach them
 * by position.
 */
#include "AISettingsFixture.h"

#include "model/ModelContext.h"
#include "ui/settings/AIProviderProfile.h"
#include "ui/settings/AIServiceCardVM.h"

#include <gtest/gtest.h>

namespace {

using AIServiceSettingTest = AISettingsFixture;

// Matches on id because several endpoints may share a name and a provider. The result is one of
// the list's own pointers, or null when no id matches, which is how the deletion test sees that a
// record is gone.
AIServiceInstance* findById(const QList<AIServiceInstance*>& instances, const QString& id)
{
    for (AIServiceInstance* instance : instances)
        if (instance->id() == id)
            return instance;
    return nullptr;
}

} // namespace

// The shared list already holds one endpoint here, so an empty card list shows that the page
// filters it out, not that the store is empty.
TEST_F(AIServiceSettingTest, AFreshStoreListsNoEndpointAlthoughTheOnDeviceOneExists)
{
    ASSERT_EQ(settings->aiInstances().size(), 1);
    EXPECT_EQ(settings->aiInstances().first()->provider(), AIProviderType::apple);
    EXPECT_TRUE(page->cards().isEmpty());
    EXPECT_EQ(page->selectedProvider(), "OpenAI");
    EXPECT_EQ(page->availableProviders(), QStringList({"OpenAI", "Google", "DeepSeek", "Ollama", "LMStudio", "Custom"}));

    // Both calls must be ignored: the selection stays at its first value, OpenAI, because neither
    // string is one of the available providers.
    page->setSelectedProvider("Vantreel"); // listed when stored, never offered
    page->setSelectedProvider("ollama");   // raw values match exactly
    EXPECT_EQ(page->selectedProvider(), "OpenAI");
}

// Runs the same steps for the six providers offered by the page. They are added one after another
// to the same store, so later checks depend on the order of the table.
TEST_F(AIServiceSettingTest, AddGivesEachProviderItsDefaultsRowsAndIcon)
{
    struct Case {
        const char* provider;
        const char* url;
        const char* model;
        const char* icon;
        const char* modelControl;
        bool urlRow;
        bool keyRow;
    };
    // An empty url or model means the new endpoint starts without one. The local kinds get an
    // address but no model, since their models come from a fetch; Custom starts with neither and
    // takes its model as free text.
    const Case cases[] = {
        {"OpenAI", "", "gpt-4o-mini", "chatgpt", "preset", false, true},
        {"Google", "", "gemini-1.5-flash", "gemini", "preset", false, true},
        {"DeepSeek", "", "deepseek-chat", "deepseek", "preset", false, true},
        {"Ollama", "http://127.0.0.1:11434", "", "ollama", "fetched", true, false},
        {"LMStudio", "http://127.0.0.1:1234", "", "lmstudio", "fetched", true, false},
        {"Custom", "", "", "custom", "text", true, true},
    };
    for (const Case& c : cases) {
        page->setSelectedProvider(c.provider);
        page->addServiceInstance();
        // A new endpoint is appended, so its card is the last one. The cast gives null for another
        // type, and the assertion stops the test before the card is used.
        auto* card = qobject_cast<AIServiceCardVM*>(page->cards().last());
        ASSERT_TRUE(card) << c.provider;
        EXPECT_EQ(card->name(), c.provider);
        EXPECT_EQ(card->providerName(), c.provider);
        EXPECT_EQ(card->url(), c.url) << c.provider;
        EXPECT_EQ(card->model(), c.model) << c.provider;
        EXPECT_EQ(card->apiKey(), "");
        EXPECT_FALSE(card->isDefault());
        EXPECT_FALSE(card->expanded());
        EXPECT_FALSE(card->keyShown());
        EXPECT_EQ(card->icon(), c.icon);
        EXPECT_EQ(card->modelControl(), c.modelControl) << c.provider;
        EXPECT_EQ(card->hasUrlRow(), c.urlRow) << c.provider;
        EXPECT_EQ(card->hasKeyRow(), c.keyRow) << c.provider;
    }
    // The selection stays, so the same provider can be added again under the same name.
    page->addServiceInstance();
    // Six cards from the table plus the second Custom one make seven; the file holds eight because
    // the on-device endpoint is saved too.
    EXPECT_EQ(page->cards().size(), 7);
    EXPECT_EQ(qobject_cast<AIServiceCardVM*>(page->cards().last())->name(), "Custom");

    const QList<AIServiceInstance*> stored = storedInstances();
    EXPECT_EQ(stored.size(), 8) << "the six, the second Custom and the on-device endpoint are saved";
    // Position 3 is Ollama, the fourth row of the table. The lookup goes by id, so the default
    // address is proved for the saved record and not just for the card.
    AIServiceInstance* ollama = findById(stored, qobject_cast<AIServiceCardVM*>(page->cards().at(3))->instanceId());
    ASSERT_TRUE(ollama);
    EXPECT_EQ(ollama->url(), "http://127.0.0.1:11434");
}

// Pins the size and both ends of each preset list, so an entry added, dropped or moved to either
// end has to be changed here as well. Ollama and Custom have no presets.
TEST_F(AIServiceSettingTest, PresetMenusListEachProvidersModelsInMenuOrder)
{
    const struct {
        AIProviderType provider;
        qsizetype count;
        const char* first;
        const char* last;
    } cases[] = {
        {AIProviderType::openAI, 9, "gpt-5", "gpt-3.5-turbo-16k"},
        {AIProviderType::google, 8, "gemini-2.5-pro", "gemini-1.5-pro"},
        {AIProviderType::deepseek, 2, "deepseek-chat", "deepseek-reasoner"},
        {AIProviderType::vantreel, 58, "gpt-3.5-turbo-instruct", "chatgpt-4o-latest"},
        {AIProviderType::ollama, 0, "", ""},
        {AIProviderType::custom, 0, "", ""},
    };
    for (const auto& c : cases) {
        const QStringList models = AIProviderProfile::presetModels(c.provider);
        EXPECT_EQ(models.size(), c.count) << rawValue(c.provider).toStdString();
        // value(0) gives an empty string for an empty list, which matches the rows with count 0.
        // last() has no such fallback and may not be called on an empty list, hence the check on
        // the next line.
        EXPECT_EQ(models.value(0), c.first);
        EXPECT_EQ(models.isEmpty() ? QString() : models.last(), c.last);
        // A set drops duplicates, so its size equals the count only when the names are all
        // different.
        EXPECT_EQ(QSet<QString>(models.begin(), models.end()).size(), c.count) << "no name twice";
    }
}

// A model name the menu does not know must survive being loaded and shown. It is replaced only
// when a menu entry is chosen.
TEST_F(AIServiceSettingTest, AStoredModelOutsideThePresetListIsKeptUntilOneIsChosen)
{
    addStored(AIProviderType::openAI, {}, "gpt-4-legacy");
    AIServiceInstance* vantreel = addStored(AIProviderType::vantreel, {}, "o3");
    ASSERT_EQ(page->cards().size(), 2);
    auto* openAI = qobject_cast<AIServiceCardVM*>(page->cards().at(0));
    EXPECT_EQ(openAI->model(), "gpt-4-legacy");
    EXPECT_EQ(openAI->modelIndex(), -1) << "the menu shows no chosen entry";
    // Index 1 is the second preset, gpt-5-mini. From then on the model is in the list and
    // modelIndex() can find it.
    openAI->chooseModel(1);
    EXPECT_EQ(openAI->model(), "gpt-5-mini");
    EXPECT_EQ(openAI->modelIndex(), 1);

    // This provider cannot be added from the page, yet a stored endpoint of its kind still gets a
    // card, with a preset menu but neither an address nor a key row.
    auto* vantreelCard = page->card(vantreel->id());
    EXPECT_EQ(vantreelCard->icon(), "vantreel");
    EXPECT_EQ(vantreelCard->modelOptions().size(), 58);
    EXPECT_EQ(vantreelCard->modelIndex(), vantreelCard->modelOptions().indexOf("o3"));
    EXPECT_FALSE(vantreelCard->hasUrlRow());
    EXPECT_FALSE(vantreelCard->hasKeyRow());
}

// The flag is set through the cards, because turning one endpoint on has to clear it on the
// others. The tests then read the endpoints themselves to see the effect.
TEST_F(AIServiceSettingTest, TurningDefaultOnLeavesExactlyThatEndpointDefault)
{
    AIServiceInstance* onDevice = settings->aiInstances().first();
    ASSERT_TRUE(onDevice->isDefault()) << "the on-device endpoint starts as default";
    AIServiceInstance* a = addStored(AIProviderType::openAI);
    AIServiceInstance* b = addStored(AIProviderType::google);

    page->card(a->id())->setIsDefault(true);
    EXPECT_TRUE(a->isDefault());
    EXPECT_FALSE(onDevice->isDefault()) << "the unlisted on-device endpoint is cleared too";

    page->card(b->id())->setIsDefault(true);
    EXPECT_FALSE(a->isDefault());
    EXPECT_TRUE(b->isDefault());

    // Turning the flag off is allowed and leaves no default at all: a, b and the on-device
    // endpoint are all off afterwards.
    page->card(b->id())->setIsDefault(false);
    for (AIServiceInstance* instance : settings->aiInstances())
        EXPECT_FALSE(instance->isDefault()) << "clearing a flag makes no other endpoint default";

    page->card(a->id())->setIsDefault(true);
    // Counts the defaults in the file, not in memory: the cleared flags must be saved along with
    // the newly set one, or the count would be above 1.
    int defaults = 0;
    for (AIServiceInstance* stored : storedInstances())
        defaults += stored->isDefault() ? 1 : 0;
    EXPECT_EQ(defaults, 1);
    EXPECT_TRUE(findById(storedInstances(), a->id())->isDefault());
}

// Both endpoints have the same provider and so the same name. Whatever the page remembers about a
// card can therefore be told apart by id alone.
TEST_F(AIServiceSettingTest, DeletingForgetsTheCardsStateAndTheRecord)
{
    AIServiceInstance* first = addStored(AIProviderType::openAI);
    AIServiceInstance* second = addStored(AIProviderType::openAI);
    // The id is copied before the removal, since the endpoint may not be asked for it afterwards.
    const QString firstId = first->id();
    page->card(firstId)->setIsDefault(true);
    page->card(firstId)->toggleExpanded();
    page->card(firstId)->toggleKeyShown();
    page->card(second->id())->toggleExpanded();
    EXPECT_TRUE(page->isExpanded(firstId));
    EXPECT_FALSE(page->card(second->id())->keyShown()) << "state is kept per id, not per name";

    page->card(firstId)->remove();
    EXPECT_EQ(page->cards().size(), 1);
    // Asks the page by id, because the card itself is gone. A leftover entry would show up here as
    // true.
    EXPECT_FALSE(page->isExpanded(firstId));
    EXPECT_FALSE(page->isKeyShown(firstId));
    EXPECT_FALSE(findById(storedInstances(), firstId));
    for (AIServiceInstance* instance : settings->aiInstances())
        EXPECT_FALSE(instance->isDefault()) << "deleting the default makes no other one default";

    // The new endpoint has the provider and name of the deleted one but another id, so it starts
    // closed with its key hidden. The second card keeps its open state throughout.
    page->addServiceInstance();
    auto* added = qobject_cast<AIServiceCardVM*>(page->cards().last());
    EXPECT_FALSE(added->expanded());
    EXPECT_FALSE(added->keyShown());
    EXPECT_TRUE(page->card(second->id())->expanded());
}

// Follows edits from the card to the saved record without any explicit save, and checks where the
// key may and may not turn up.
TEST_F(AIServiceSettingTest, EditsAreSavedAtOnceAndTheKeyExactlyAsTyped)
{
    page->setSelectedProvider("Custom");
    page->addServiceInstance();
    auto* card = qobject_cast<AIServiceCardVM*>(page->cards().last());
    // The spaces at both ends, the tab and the non-ASCII letter would each make the comparison
    // fail if the key were trimmed, normalised or wrongly encoded on its way.
    const QString key = QString::fromUtf8(" sk-Live\t123 ü ");
    // Capturing spans just the edits. Both streams are taken, so the key would be noticed
    // whichever one a log line went to.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    card->setName("My server");
    card->setUrl("https://llm.local.test/v1");
    card->setModel("");
    card->setModel("qwen2.5");
    // Acts like a half-typed key: the first four characters, a space followed by "sk-", are set
    // first and must then be fully replaced by the whole key.
    card->setApiKey(key.left(4));
    card->setApiKey(key);
    const std::string printed = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();

    AIServiceInstance* stored = findById(storedInstances(), card->instanceId());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->name(), "My server");
    EXPECT_EQ(stored->url(), "https://llm.local.test/v1");
    EXPECT_EQ(stored->model(), "qwen2.5");
    EXPECT_EQ(stored->apiKey(), key) << "no trimming, read back from the secret store";
    // Read after storedInstances(), which finishes pending secret work first, so the bytes are
    // those left once the key has been stored.
    const QByteArray file = storeBytes();
    EXPECT_FALSE(file.contains("sk-Live")) << "the key never reaches the store file";
    EXPECT_FALSE(file.contains(key.left(4).toUtf8()));
    EXPECT_EQ(printed.find("sk-Live"), std::string::npos) << "nor the log: " << printed;
}

// The stored model goes in front only if it is set and not already listed. With fetched a, b a
// stored c gives c, a, b, while a stored b changes nothing. Names differ by case, so A is added
// beside a.
TEST_F(AIServiceSettingTest, LocalModelOptionsPutAStoredModelMissingFromTheListFirst)
{
    const struct {
        QStringList fetched;
        const char* model;
        QStringList expected;
    } cases[] = {
        {{"a", "b"}, "", {"a", "b"}},
        {{"a", "b"}, "b", {"a", "b"}},
        {{"a", "b"}, "c", {"c", "a", "b"}},
        {{}, "c", {"c"}},
        {{}, "", {}},
        {{"a", "b"}, "A", {"A", "a", "b"}},
    };
    for (const auto& c : cases) {
        // Built on the stack and never inserted in a context: the options depend on the fetched
        // list and the model alone.
        const AIServiceInstance instance("x", AIProviderType::ollama, "", c.model, "");
        EXPECT_EQ(AIServiceSettingVM::localModelOptions(c.fetched, instance), c.expected) << c.model;
    }
}
