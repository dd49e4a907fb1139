#include "FakeScheduler.h"
#include "HangCeiling.h"
#include "KeyringBus.h"
#include "KeyringDaemon.h"
#include "PrivateBus.h"
#include "QmlHarness.h"
#include "TempHome.h"

#include "model/HubAccessToken.h"
#include "model/ModelContext.h"
#include "model/SecretFileStore.h"
#include "model/SecretStore.h"
#include "model/SystemSetting.h"
#include "model/SystemSettingVM.h"
#include "ui/settings/AIServiceSettingVM.h"
#include "ui/settings/SpeakerPresetSettingVM.h"
#include "ui/settings/TranslateSettingsVM.h"

#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// The app's session bus is the program's private bus from the start, so the keyring the app finds there
// is the test's own, and nothing of the machine's is activated.
class KeyringFieldTest : public ::testing::TestWithParam<KeyringDaemon::State> {
protected:
    void TearDown() override { HubAccessToken::setStoreFactory([] { return SecretStore::create(); }); }
};

QString keyringNote(QmlHarness& qml, const QString& name)
{
    QQuickItem* note = qml.item(name);
    return note && note->isVisible() ? note->property("text").toString() : QString();
}

// Where an item's top edge is in the window.
qreal sceneTop(QQuickItem* item)
{
    return item->mapToScene(QPointF(0, 0)).y();
}

// A note that comes while the user is about to click the field must leave the field where it is: it
// sits below the field, as wide as the field at least, not squeezed into a column beside it.
void expectNoteBelowField(QmlHarness& qml, const QString& fieldName, const QString& noteName)
{
    qml.render();
    QQuickItem* field = qml.item(fieldName);
    QQuickItem* note = qml.item(noteName);
    ASSERT_TRUE(field && note && note->isVisible()) << noteName.toStdString();
    EXPECT_GE(sceneTop(note), sceneTop(field) + field->height()) << noteName.toStdString() << " beside its field";
    EXPECT_GE(note->width(), field->width()) << noteName.toStdString() << " squeezed into a column";
}

} // namespace

// A keyring that is locked, or has no keyring to store in, asks for a password nobody gives here. The
// token field takes typing while the keyring is slow, says it waits, then where the token is kept
// instead; every other page with a key follows the same file, and the user saw one prompt in all.
TEST_P(KeyringFieldTest, TheTokenFieldNeverWaitsAndTheKeyringPromptsOnceARun)
{
    ASSERT_TRUE(keyringBus().isRunning());
    TempHome home;
    KeyringDaemon keyring(keyringBus(), GetParam());
    const std::optional<QString> notStarted = keyring.start();
    ASSERT_FALSE(notStarted) << notStarted->toStdString();
    const QString file = home.dataHome() + "/Quillmark/data/secrets.json";
    const QString keptInFile = "The keyring did not store the key; it is kept in a file only you can read: " + file;
    const QString token = "hf_typedWhileWaiting42";

    qunsetenv("HF_TOKEN");
    HubAccessToken::setStoreFactory([] { return SecretStore::create(); });
    auto opened = ModelContext::open(home.dataHome() + "/default.store");
    ASSERT_TRUE(opened.ok()) << opened.error().description.toStdString();
    ModelContext& context = *opened.value();
    FakeScheduler clock;
    SystemSettingVM settings(context, clock);

    keyring.pause();
    SpeakerPresetSettingVM speakers(context, clock);
    QmlHarness qml;
    ASSERT_TRUE(qml.load("SpeakerPresetSettingView", {{"page", QVariant::fromValue<QObject*>(&speakers)}},
                         QSize(800, 600)))
        << qml.warnings().join("\n").toStdString();
    QQuickItem* field = qml.item("hub-token");
    ASSERT_TRUE(field);
    EXPECT_TRUE(field->isEnabled()) << "the field does not wait for the keyring";
    EXPECT_EQ(keyringNote(qml, "hub-token-keyring"), "") << "a keyring answering at once is not mentioned";
    qml.render();
    const qreal fieldTop = sceneTop(field);
    clock.advance(KeyringNote::patience);
    EXPECT_EQ(keyringNote(qml, "hub-token-keyring"), "Waiting for the keyring…");
    expectNoteBelowField(qml, "hub-token", "hub-token-keyring");
    EXPECT_EQ(sceneTop(field), fieldTop) << "the note moved the field";
    qml.click(field);
    for (const QChar typed : token)
        QTest::keyClick(qml.window(), typed.toLatin1());
    EXPECT_EQ(speakers.hubToken()->token(), token);

    keyring.resume();
    ASSERT_TRUE(QTest::qWaitFor([&] { return keyringNote(qml, "hub-token-keyring") == keptInFile; }, hangCeilingMs))
        << keyringNote(qml, "hub-token-keyring").toStdString();
    EXPECT_EQ(field->property("text").toString(), token) << "what was typed stays";
    expectNoteBelowField(qml, "hub-token", "hub-token-keyring");
    EXPECT_EQ(sceneTop(field), fieldTop) << "the note moved the field";
    ASSERT_TRUE(QTest::qWaitFor([&] { return SecretFileStore(file).read(HubAccessToken::secretName).value() == token; },
                                hangCeilingMs))
        << "saved once the keyring answered";

    // Every other place a key is touched goes to the same file without asking the keyring again, and
    // names the file once it holds that page's key.
    TranslateSettingsVM deepL(settings, context);
    AIServiceSettingVM aiServices(settings, context);
    context.finishSecretWork();
    EXPECT_EQ(deepL.keyring()->text(), "") << "no DeepL key is kept anywhere";
    deepL.setEngine("deepL");
    deepL.setApiKey("dl-typed-0042:fx");
    clock.advance(1s);
    context.finishSecretWork();
    EXPECT_EQ(SecretFileStore(file).read(settings.setting()->id()).value(), "dl-typed-0042:fx");
    EXPECT_EQ(deepL.keyring()->text(), keptInFile);
    EXPECT_EQ(aiServices.keyring()->text(), "") << "no AI service's key is in the file";
    {
        QmlHarness deepLView;
        ASSERT_TRUE(deepLView.load("TranslateSettingsView", {{"page", QVariant::fromValue<QObject*>(&deepL)}},
                                   QSize(800, 600)));
        expectNoteBelowField(deepLView, "api-key", "api-key-keyring");
    }
    EXPECT_EQ(HubAccessToken::userToken(), token) << "as a download reads it";
    EXPECT_EQ(keyring.prompts(), 1) << keyring.log().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Keyrings, KeyringFieldTest,
                         ::testing::Values(KeyringDaemon::State::loginLocked, KeyringDaemon::State::noKeyring),
                         [](const auto& tested) {
                             return tested.param == KeyringDaemon::State::loginLocked ? "LoginLocked" : "NoKeyring";
                         });
