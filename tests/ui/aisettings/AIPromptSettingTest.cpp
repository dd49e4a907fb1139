/*
 * Checks the prompt settings page against a real store: what the page lists and which cards are
 * open, and also what has reached the file. Tests act through the page's view model on one
 * context, then read the rows back through a second one, so a change that was never saved shows up
 * as missing. The note that the default prompts were seeded lives in the application settings,
 * outside the store, and is cleared before each test.
 */
#include "StoreFixture.h"

#include "model/AIPrompt.h"
#include "model/ModelContext.h"
#include "ui/settings/AIPromptSettingVM.h"

#include <QSettings>
#include <gtest/gtest.h>

namespace {

class AIPromptSettingTest : public StoreFixture {
protected:
    void SetUp() override
    {
        QSettings().remove(AIPromptSettingVM::seededKey);
        context = openStore();
    }
    // Titles and contents as a second context reads them from the file.
    QStringList stored()
    {
        // Opened anew on each call, so it cannot answer from rows it read before. The prompts are
        // used only while it is open; what is returned are copies of their texts.
        m_reader = openStore();
        QStringList rows;
        for (const AIPrompt* prompt : m_reader->fetchAll<AIPrompt>().value())
            rows.append(prompt->title() + "|" + prompt->content());
        return rows;
    }
    static AIPrompt* promptAt(const AIPromptSettingVM& page, int index)
    {
        // Null when the index is out of range.
        return qobject_cast<AIPrompt*>(page.prompts().value(index));
    }

    std::unique_ptr<ModelContext> context;

private:
    std::unique_ptr<ModelContext> m_reader;
};

} // namespace

TEST_F(AIPromptSettingTest, TheDefaultPromptsAreSeededOnceEvenAfterTheyAreDeleted)
{
    AIPromptSettingVM page(*context);
    EXPECT_TRUE(page.prompts().isEmpty()) << "nothing before the page is shown";
    page.insertDefaultPromptsIfNeeded();
    const QStringList defaults{"Summarize Text|Please summarize the transcript",
                               "Bullet Points|Please summarize the transcript into a bullet points"};
    EXPECT_EQ(stored(), defaults);
    EXPECT_EQ(page.prompts().size(), 2);
    EXPECT_TRUE(QSettings().value(AIPromptSettingVM::seededKey).toBool());

    // A second page on the same store, as when the settings are opened again: the defaults must
    // not be doubled.
    AIPromptSettingVM shownAgain(*context);
    shownAgain.insertDefaultPromptsIfNeeded();
    EXPECT_EQ(stored(), defaults);

    shownAgain.deletePrompt(promptAt(shownAgain, 0));
    // Index 0 again, because the second prompt moved up when the first was deleted.
    shownAgain.deletePrompt(promptAt(shownAgain, 0));
    AIPromptSettingVM third(*context);
    third.insertDefaultPromptsIfNeeded();
    EXPECT_TRUE(third.prompts().isEmpty());
    EXPECT_TRUE(stored().isEmpty());
}

TEST_F(AIPromptSettingTest, AddTakesTheTitleAsTypedAndOpensTheNewCard)
{
    AIPromptSettingVM page(*context);
    page.addPrompt();
    EXPECT_TRUE(page.prompts().isEmpty()) << "an empty title adds nothing";

    // Only a truly empty title is refused. Spaces are kept untrimmed and the same title may be
    // used twice, so all three are added.
    for (const char* title : {"   ", "Action items", "Action items"}) {
        page.setNewTitle(title);
        page.addPrompt();
        EXPECT_EQ(page.newTitle(), "");
    }
    EXPECT_EQ(stored(), QStringList({"   |", "Action items|", "Action items|"}));
    EXPECT_EQ(page.expandedPrompts().size(), 3);
    EXPECT_EQ(page.expandedPrompts().last(), promptAt(page, 2)->id());
}

TEST_F(AIPromptSettingTest, EditsAreSavedAtOnceAndDeletingAnOpenPromptClosesIt)
{
    AIPromptSettingVM page(*context);
    page.setNewTitle("Draft");
    page.addPrompt();
    AIPrompt* prompt = promptAt(page, 0);
    page.setContent(prompt, "List the decisions.");
    page.setTitle(prompt, "");
    EXPECT_EQ(stored(), QStringList{"|List the decisions."}) << "an empty title keeps the prompt";

    // Adding the prompt had already opened its card, so the first toggle closes it and the second
    // opens it again for the deletion.
    page.toggleExpanded(prompt->id());
    EXPECT_TRUE(page.expandedPrompts().isEmpty());
    page.toggleExpanded(prompt->id());
    page.deletePrompt(prompt);
    EXPECT_TRUE(page.expandedPrompts().isEmpty());
    EXPECT_TRUE(page.prompts().isEmpty());
    EXPECT_TRUE(stored().isEmpty());
}
