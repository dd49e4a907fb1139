/*
 * Keeps the prompt page's list in step with the stored prompts. Adding, deleting and seeding
 * change the context, save it and then call reload(), which fetches the list anew and signals the
 * view. Title and content edits save the record without a reload, since the list itself stays the
 * same. Open editors are tracked by prompt id, so they survive the reload.
 */
#include "ui/settings/AIPromptSettingVM.h"

#include "model/AIPrompt.h"
#include "model/Console.h"
#include "model/ModeContextService.h"
#include "model/ModelContext.h"

#include <QSettings>

AIPromptSettingVM::AIPromptSettingVM(ModelContext& context, QObject* parent) : QObject(parent), m_context(context)
{
    reload();
}

void AIPromptSettingVM::reload()
{
    Result<QList<AIPrompt*>> fetched = m_context.fetchAll<AIPrompt>();
    if (!fetched)
        printLine("Failed to fetch prompts: " + fetched.error().description);
    // A failed fetch leaves an empty list rather than the previous one, and the view is told
    // either way.
    m_prompts = fetched ? fetched.value() : QList<AIPrompt*>();
    emit promptsChanged();
}

QList<QObject*> AIPromptSettingVM::prompts() const
{
    return {m_prompts.begin(), m_prompts.end()};
}

void AIPromptSettingVM::setNewTitle(const QString& title)
{
    if (title == m_newTitle)
        return;
    m_newTitle = title;
    emit newTitleChanged();
}

void AIPromptSettingVM::insertDefaultPromptsIfNeeded()
{
    QSettings settings;
    // The flag, not the number of prompts, decides: a user who deletes both defaults does not get
    // them back.
    if (settings.value(seededKey, false).toBool())
        return;
    m_context.insert(new AIPrompt("Summarize Text", "Please summarize the transcript"));
    m_context.insert(new AIPrompt("Bullet Points", "Please summarize the transcript into a bullet points"));
    ModeContextService::saveContext(m_context);
    // Set whether or not the save worked: the prompts stay in memory for the next save.
    settings.setValue(seededKey, true);
    reload();
}

void AIPromptSettingVM::addPrompt()
{
    if (m_newTitle.isEmpty())
        return;
    auto* prompt = new AIPrompt(m_newTitle, QString());
    m_context.insert(prompt);
    ModeContextService::saveContext(m_context);
    // The prompt has its title by now, so the input is cleared through the setter, which also
    // notifies the field.
    setNewTitle(QString());
    // Marked as open before the reload, so the new card finds its editor open when it appears.
    m_expanded.append(prompt->id());
    emit expandedPromptsChanged();
    reload();
}

void AIPromptSettingVM::toggleExpanded(const QString& id)
{
    if (!m_expanded.removeOne(id))
        m_expanded.append(id);
    emit expandedPromptsChanged();
}

void AIPromptSettingVM::setTitle(QObject* prompt, const QString& title)
{
    if (auto* record = qobject_cast<AIPrompt*>(prompt)) {
        record->setTitle(title);
        ModeContextService::saveContext(m_context);
    }
}

void AIPromptSettingVM::setContent(QObject* prompt, const QString& content)
{
    if (auto* record = qobject_cast<AIPrompt*>(prompt)) {
        record->setContent(content);
        ModeContextService::saveContext(m_context);
    }
}

void AIPromptSettingVM::deletePrompt(QObject* prompt)
{
    auto* record = qobject_cast<AIPrompt*>(prompt);
    if (!record)
        return;
    // The id is copied first because the record is not to be touched once it has been removed.
    const QString id = record->id();
    m_context.remove(record);
    ModeContextService::saveContext(m_context);
    if (m_expanded.removeOne(id))
        emit expandedPromptsChanged();
    reload();
}
