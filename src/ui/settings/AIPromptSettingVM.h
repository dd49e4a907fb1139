#pragma once

#include <QList>
#include <QObject>
#include <QStringList>

class AIPrompt;
class ModelContext;

// The AI Prompt page: the saved chat prompts as stored, a title for the next one, and which cards have
// their text editor open (for one presentation of the page). The two default prompts are put in once
// per user, the first time the page is shown. Every edit is saved at once.
class AIPromptSettingVM : public QObject {
    Q_OBJECT
    // The AIPrompt records, in the store's order.
    Q_PROPERTY(QList<QObject*> prompts READ prompts NOTIFY promptsChanged)
    Q_PROPERTY(QString newTitle READ newTitle WRITE setNewTitle NOTIFY newTitleChanged)
    Q_PROPERTY(QStringList expandedPrompts READ expandedPrompts NOTIFY expandedPromptsChanged)

public:
    // The user setting that records the seeding.
    static constexpr const char* seededKey = "hasInsertedDefaultPrompts";

    explicit AIPromptSettingVM(ModelContext& context, QObject* parent = nullptr);

    QList<QObject*> prompts() const;
    QString newTitle() const { return m_newTitle; }
    void setNewTitle(const QString& title);
    QStringList expandedPrompts() const { return m_expanded; }

    // Run each time the page is shown.
    Q_INVOKABLE void insertDefaultPromptsIfNeeded();
    // A prompt titled exactly as typed, with empty text and its editor open; nothing for an empty title.
    Q_INVOKABLE void addPrompt();
    Q_INVOKABLE void toggleExpanded(const QString& id);
    Q_INVOKABLE void setTitle(QObject* prompt, const QString& title);
    Q_INVOKABLE void setContent(QObject* prompt, const QString& content);
    Q_INVOKABLE void deletePrompt(QObject* prompt);

signals:
    void promptsChanged();
    void newTitleChanged();
    void expandedPromptsChanged();

private:
    void reload();

    ModelContext& m_context;
    QList<AIPrompt*> m_prompts;
    QString m_newTitle;
    QStringList m_expanded;
};
