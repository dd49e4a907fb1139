// Renders the job page's chat pane over a sample job of a throwaway store and saves a picture of it:
//   chat_pane_shot conversation|warning|prompts OUT.png
// scripts/screenshot runs it under a virtual X server.
#include "ShotScheme.h"
#include "ShotSupport.h"

#include "ai/AIChatVM.h"
#include "ai/UnavailableLanguageModel.h"
#include "model/AIPrompt.h"
#include "model/ModelContext.h"
#include "model/SystemSettingVM.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"
#include "ui/shell/GlobalContextVM.h"
#include "ui/shell/QmlSetup.h"
#include "ui/jobpage/TranscribeAIChatViewVM.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace {

// Every state shares the first three messages and differs at most in the fourth: "warning" ends on
// a missing key, while "conversation" and "prompts" both end on an answer with a link. The second
// message mixes inline marks with a heading and a list line, so the picture shows how the pane
// treats each.
QList<ChatMessage> conversation(const QString& state)
{
    QList<ChatMessage> messages{
        {QUuid::createUuid(), "What did they decide about the budget?", true, false},
        {QUuid::createUuid(),
         "The budget is **on track**. Travel came in *slightly* under, and the team will revisit `Q3` spending.\n"
         "# Not a heading\n- not a list",
         false, false},
        {QUuid::createUuid(), "And the hiring plan?", true, false}};
    messages.append(state == "warning"
                        ? ChatMessage{QUuid::createUuid(), QString::fromUtf8("\u26A0\uFE0F API Key is missing"), false, false}
                        : ChatMessage{QUuid::createUuid(), "Two engineers in the spring; see [the plan](https://example.org).",
                                      false, false});
    return messages;
}

} // namespace

// Returns 2 when no state comes back from the arguments, 1 when the store or the view cannot be
// opened, and otherwise the event loop's own code. The temporary home is declared first so that
// its directory is removed last, after the store within it has closed.
int main(int argc, char** argv)
{
    QTemporaryDir home;
    ShotSupport::useHome(home);
    QGuiApplication app(argc, argv);
    const QString state = ShotSupport::stateArgument(argc, argv, {"conversation", "warning", "prompts"}, "chat_pane_shot");
    if (state.isEmpty())
        return 2;
    const std::unique_ptr<ModelContext> store = ShotSupport::openStore(home);
    if (!store)
        return 1;
    ModelContext& context = *store;
    auto* job = new TranscribeJob(JobType::audio, "Planning", "", "/media/Planning.m4a");
    context.insert(job);
    new TranscribeSegment("The budget is on track.", job, 0, 2, 2, 0);
    context.insert(new AIPrompt("Summarize Text", "Please summarize the transcript"));
    context.insert(new AIPrompt("Bullet Points", "Please summarize the transcript into a bullet points"));
    SystemSettingVM settings(context);
    GlobalContextVM globalContext;
    AIChatVM chat(context, job);
    // The messages are put in ready-made and no question is sent, so the pane below can do with an
    // unavailable model and empty service addresses.
    chat.setMessages(conversation(state));
    TranscribeAIChatViewVM pane(&chat, job, {&settings, &globalContext, &context,
                                             std::make_shared<UnavailableLanguageModel>(), {}});

    QmlSetup::prepare();
    ShotScheme::apply();
    QQmlEngine engine;
    QQmlComponent component(&engine, QmlSetup::viewUrl("TranscribeAIChatView"));
    // The view model goes in as an initial property, so the view's bindings find it on their first
    // evaluation. A view that fails to load, or whose root is no QQuickItem, gives null here.
    auto* item = qobject_cast<QQuickItem*>(
        component.isReady() ? component.createWithInitialProperties({{"chatVM", QVariant::fromValue<QObject*>(&pane)}})
                            : nullptr);
    if (!item) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    QQuickWindow window;
    // An item is drawn only once it has a place in a window's scene. A plain QQuickWindow does not
    // stretch its content, hence the same 420 by 560 for both.
    item->setParentItem(window.contentItem());
    item->setSize(QSizeF(420, 560));
    window.resize(420, 560);
    ShotScheme::paint(window);
    window.show();
    // The prompts are stored in every state, but only this one opens their list.
    if (state == "prompts")
        pane.setShowPromptList(true);
    // Arranged before exec, because the window is drawn and saved while the event loop runs.
    ShotSupport::saveWhen(window, QString::fromLocal8Bit(argv[2]));
    return app.exec();
}
