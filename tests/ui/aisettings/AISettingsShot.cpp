// Renders one of the AI pages of the settings sheet over a throwaway store and saves a picture of it:
//   ai_settings_shot about|prompts|services OUT.png
// "prompts" opens the first card; "services" shows cards of several providers, opened, one key shown.
// scripts/screenshot runs it under a virtual X server.
#include "ShotScheme.h"
#include "ShotSupport.h"

#include "model/AIServiceInstance.h"
#include "model/ModelContext.h"
#include "model/SystemSettingVM.h"
#include "ui/settings/AIPromptSettingVM.h"
#include "ui/settings/AISettingsVM.h"
#include "ui/settings/AIServiceCardVM.h"
#include "ui/settings/AIServiceSettingVM.h"
#include "ui/shell/AppUpdaterVM.h"
#include "ui/shell/LogStoreVM.h"
#include "ui/shell/QmlSetup.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace {

// Maps the command-line word to the view to load. Its keys are also the list of accepted words, as
// main() rejects whatever is not in it.
const QHash<QString, QString> viewOfState{{"about", "AboutTab"}, {"prompts", "AIPromptTab"}, {"services", "AIServiceTab"}};

// Appends four endpoints behind the on-device one already in the list. Their order here is the
// order of the cards, which openCards() counts on.
void addEndpoints(ModelContext& context, SystemSettingVM& settings)
{
    QList<AIServiceInstance*> instances = settings.aiInstances();
    for (auto* instance : {new AIServiceInstance("OpenAI", AIProviderType::openAI, "", "gpt-4o-mini", "sk-hidden", true),
                           new AIServiceInstance("Ollama", AIProviderType::ollama, "http://127.0.0.1:9", "llama3", ""),
                           new AIServiceInstance("Team proxy", AIProviderType::custom, "https://llm.example.com/v1",
                                                 "team-large", "sk-demo-shown"),
                           new AIServiceInstance("Google", AIProviderType::google, "", "gemini-2.5-flash", "")}) {
        context.insert(instance);
        instances.append(instance);
    }
    // The first entry is the on-device endpoint, which starts as default. Clearing it leaves
    // OpenAI, created with the flag set, as the single default.
    instances.first()->setIsDefault(false);
    settings.setAiInstances(instances);
    context.save();
}

// Opens every card but the last and shows the custom endpoint's key.
void openCards(QQuickItem& tab)
{
    // The view makes its own view model, so it is fetched from the loaded item's property.
    auto* page = qobject_cast<AIServiceSettingVM*>(tab.property("viewModel").value<QObject*>());
    if (!page)
        return;
    const QList<QObject*> cards = page->cards();
    // Comparing i + 1 leaves out the last card and skips the loop for an empty list. With four
    // cards, 0 to 2 are opened and Google stays closed.
    for (qsizetype i = 0; i + 1 < cards.size(); ++i)
        qobject_cast<AIServiceCardVM*>(cards[i])->toggleExpanded();
    // Card 2 is "Team proxy": the on-device endpoint has no card, so counting starts at OpenAI.
    qobject_cast<AIServiceCardVM*>(cards.value(2))->toggleKeyShown();
}

// Does nothing if the view has no such view model or there are no prompts.
void openFirstPrompt(QQuickItem& tab)
{
    auto* page = qobject_cast<AIPromptSettingVM*>(tab.property("viewModel").value<QObject*>());
    if (page && !page->prompts().isEmpty())
        page->toggleExpanded(page->prompts().first()->property("id").toString());
}

} // namespace

int main(int argc, char** argv)
{
    // Declared first, so the directory is removed last, after the store that lives in it has
    // closed.
    QTemporaryDir home;
    ShotSupport::useHome(home);
    QGuiApplication app(argc, argv);
    // A wrong number of arguments gives an empty word, which is not a key of the map. That leads
    // to the usage text, and argv[2] is read only when it exists.
    const QString state = argc == 3 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (!viewOfState.contains(state)) {
        std::fprintf(stderr, "usage: ai_settings_shot about|prompts|services OUT.png\n");
        return 2;
    }
    const std::unique_ptr<ModelContext> opened = ShotSupport::openStore(home);
    if (!opened)
        return 1;
    ModelContext& context = *opened;
    SystemSettingVM settings(context);
    // Done before the view is created, so the cards are there when it loads.
    if (state == "services")
        addEndpoints(context, settings);
    // These three are declared ahead of the engine and so outlive it; the QML context holds plain
    // pointers to them.
    AppUpdaterVM updater(Scheduler::system(), "2.1", "57");
    LogStoreVM logStore("app.log", Scheduler::system());
    AISettingsVM aiSettings(settings, context);

    QmlSetup::prepare();
    ShotScheme::apply();
    QQmlEngine engine;
    engine.rootContext()->setContextProperty("updaterVM", &updater);
    engine.rootContext()->setContextProperty("logStoreVM", &logStore);
    engine.rootContext()->setContextProperty("aiSettingsVM", &aiSettings);
    QQmlComponent component(&engine, QmlSetup::viewUrl(viewOfState.value(state)));
    // create() is called only on a ready component. Otherwise the null item leads to printing the
    // component's errors.
    auto* item = qobject_cast<QQuickItem*>(component.isReady() ? component.create() : nullptr);
    if (!item) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    QQuickWindow window;
    window.setColor(QColor("#F4F4F4"));
    item->setParentItem(window.contentItem());
    // The services page gets more height for its three opened cards.
    const QSize size(700, state == "services" ? 900 : 680);
    item->setSize(size);
    window.resize(size);
    ShotScheme::paint(window);
    window.show();
    // The cards and prompts are opened through the view models, as a click would do, before the
    // picture is requested.
    if (state == "services")
        openCards(*item);
    if (state == "prompts")
        openFirstPrompt(*item);
    const QString path = QString::fromLocal8Bit(argv[2]);
    ShotSupport::saveWhen(window, path);
    return app.exec();
}
