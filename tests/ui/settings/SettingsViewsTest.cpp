#include "PixelInk.h"
#include "PrivateBus.h"
#include "QmlHarness.h"
#include "SettingsFixture.h"

#include "dictation/DictationSettings.h"
#include "platform/DesktopColorScheme.h"
#include "ui/settings/AISettingsVM.h"
#include "ui/settings/SettingsSheetVM.h"
#include "ui/settings/SpeakerPresetSettingVM.h"
#include "ui/shell/AppTheme.h"
#include "ui/shell/AppUpdaterVM.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlProperty>
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace std::chrono_literals;

namespace {

// The settings sheet drawn offscreen over the fixture's store, clicked as a person would.
class SettingsViewsTest : public ::testing::Test {
protected:
    SettingsFixture fixture;
    // Every view the harness loaded lives as long as the harness, so every sheet does too.
    std::vector<std::unique_ptr<SettingsSheetVM>> sheets;
    SettingsSheetVM* sheet = nullptr;
    AISettingsVM ai{*fixture.settings, *fixture.context};
    AppUpdaterVM updater{fixture.clock, "2.1", "57"};
    QmlHarness qml;

    SettingsViewsTest()
    {
        qml.expose("aiSettingsVM", &ai);
        qml.expose("updaterVM", &updater);
    }

    void show(SettingsTab tab)
    {
        sheets.push_back(std::make_unique<SettingsSheetVM>(tab, fixture.pages->factory()));
        sheet = sheets.back().get();
        ASSERT_TRUE(qml.load("SettingsSheet", {{"viewModel", QVariant::fromValue<QObject*>(sheet)}}, QSize(900, 680)))
            << qml.warnings().join("\n").toStdString();
        qml.render();
    }
    // Shows each page of the sheet in turn and hands it to check.
    void forEachPage(const std::function<void(QQuickItem*)>& check)
    {
        for (SettingsTab tab : allCases<SettingsTab>()) {
            SCOPED_TRACE(rawValue(tab).toStdString());
            show(tab);
            auto* page = qobject_cast<QQuickItem*>(qml.findObject("settings-page"));
            ASSERT_TRUE(page);
            check(page);
        }
    }
    // The picker shows the model that runs, so a test of the stored choice has it downloaded.
    void downloadOnly(const QString& whisperCppId)
    {
        for (SottovoxModel* row : fixture.whisperCpp->models())
            row->setIsDownloaded(row->id() == whisperCppId);
    }
    QQuickItem* item(const QString& name)
    {
        qml.render();
        auto* found = qml.find<QQuickItem>(name);
        EXPECT_TRUE(found) << name.toStdString();
        return found;
    }
    // Presses at the item's point (x, y as fractions of its size), drags to another, releases there.
    void drag(QQuickItem* item, QPointF from, QPointF to, const std::function<void()>& whileHeld = {})
    {
        auto at = [&](QPointF f) { return item->mapToScene(QPointF(item->width() * f.x(), item->height() * f.y())).toPoint(); };
        QTest::mousePress(qml.window(), Qt::LeftButton, Qt::NoModifier, at(from));
        for (int i = 1; i <= 5; ++i)
            QTest::mouseMove(qml.window(), at(from + (to - from) * (i / 5.0)));
        if (whileHeld)
            whileHeld();
        QTest::mouseRelease(qml.window(), Qt::LeftButton, Qt::NoModifier, at(to));
    }
};

TEST_F(SettingsViewsTest, EveryPageOfTheSheetDrawsWithoutWarnings)
{
    fixture.addRow(*fixture.sottovox, "tiny", "Tiny", true)->setNeedsUpgrade(true);
    // A speaker, so the speakers page draws a row with its delete button.
    fixture.page<SpeakerPresetSettingVM>(SettingsTab::speakerPreset)->addSpeakerPreset();
    forEachPage([&](QQuickItem* page) {
        const bool ours = sheet->pageUrl().isValid() && !sheet->pageUrl().isEmpty();
        EXPECT_EQ(page->childItems().isEmpty(), !ours) << "a page is shown exactly when its view exists";
    });
}

TEST_F(SettingsViewsTest, TheSidebarSelectsTabsAndFoldsTheModelsGroup)
{
    show(SettingsTab::whisperCppModel);
    EXPECT_TRUE(item("whispercpp-settings"));
    qml.click(item("sidebar-Recordings"));
    EXPECT_EQ(sheet->selectedTab(), SettingsTab::meetings);
    EXPECT_TRUE(item("meeting-settings"));
    qml.click(item("sidebar-Parakeet Model"));
    EXPECT_EQ(sheet->selectedTab(), SettingsTab::marlowaveModel);
    qml.click(item("sidebar-Models"));
    EXPECT_TRUE(sheet->expandedSections().isEmpty());
    qml.render();
    EXPECT_EQ(qml.find<QQuickItem>("sidebar-Parakeet Model"), nullptr) << "the folded group lists no tabs";
    EXPECT_TRUE(item("parakeet-settings")) << "the page stays while its group is folded";
    qml.click(item("settings-close"));
    // The close button asks the presenter; nothing else changes here.
    EXPECT_EQ(sheet->selectedTab(), SettingsTab::marlowaveModel);
}

TEST_F(SettingsViewsTest, TheTemperatureSliderSavesOnlyWhenLetGo)
{
    show(SettingsTab::whisperCppModel);
    QQuickItem* slider = item("temperature-slider");
    drag(slider, {0.02, 0.5}, {0.75, 0.5}, [&] {
        fixture.clock.advance(1000ms);
        EXPECT_FLOAT_EQ(fixture.stored().setting->temperatureWhisperCpp().value_or(0), 0.0f) << "not while held";
        EXPECT_GT(fixture.settings->temperatureWhisperCpp().value_or(0), 0.5f) << "published while held";
    });
    const float released = fixture.settings->temperatureWhisperCpp().value_or(0);
    EXPECT_FLOAT_EQ(fixture.stored().setting->temperatureWhisperCpp().value_or(0), released);
    EXPECT_EQ(item("temperature-text")->property("text").toString(), QString::asprintf("%.1f", released));
}

TEST_F(SettingsViewsTest, ChoosingBeamSearchShowsTheBeamRow)
{
    show(SettingsTab::whisperCppModel);
    EXPECT_FALSE(item("beam-size-row")->isVisible());
    qml.click(item("strategy-beam"));
    EXPECT_TRUE(item("beam-size-row")->isVisible());
    EXPECT_EQ(fixture.stored().setting->whisperCppDecodingStrategy(), WhisperCppDecodingStrategy::beam);
}

// A downloaded model's button is the red trash icon, a downloadable one's the accent download icon; neither is a
// text glyph that reads like the failed rows' mark.
TEST_F(SettingsViewsTest, ModelRowsShowTheTrashAndDownloadIcons)
{
    fixture.addRow(*fixture.sottovox, "tiny", "Tiny", true);
    fixture.addRow(*fixture.sottovox, "base", "Base");
    show(SettingsTab::transcription);
    const QImage frame = qml.render();
    const auto action = [&](const QString& row) -> QQuickItem* {
        for (QQuickItem* child : item("model-row-" + row)->findChildren<QQuickItem*>())
            if (child->objectName() == "model-action")
                return child;
        return nullptr;
    };
    for (const QString row : {"tiny", "base"}) {
        SCOPED_TRACE(row.toStdString());
        QQuickItem* button = action(row);
        ASSERT_TRUE(button);
        EXPECT_EQ(button->property("text").toString(), "") << "no text glyph";
        EXPECT_FALSE(QQmlProperty::read(button, "icon.source").toUrl().isEmpty()) << "a theme icon";
    }
    const QRect trash = PixelInk::areaOf(*action("tiny"));
    const QColor ink = PixelInk::inkIn(frame, trash, frame.pixelColor(trash.topLeft()));
    EXPECT_GT(ink.red(), ink.green() + 40) << ink.name().toStdString() << " is red";
    EXPECT_GT(ink.red(), ink.blue() + 40) << ink.name().toStdString() << " is red";
}

TEST_F(SettingsViewsTest, TheKeyFieldIsMaskedUntilShown)
{
    show(SettingsTab::translation);
    EXPECT_FALSE(item("deepl-block")->isVisible());
    qml.click(item("engine-deepL"));
    EXPECT_TRUE(item("deepl-block")->isVisible());
    EXPECT_FALSE(item("engine-note")->isVisible());
    QQuickItem* key = item("api-key");
    EXPECT_EQ(key->property("echoMode").toInt(), 2) << "password echo";
    qml.click(item("show-key"));
    EXPECT_EQ(key->property("echoMode").toInt(), 0);
}

TEST_F(SettingsViewsTest, TheFormatsBlockFollowsAutomaticExport)
{
    fixture.settings->setAutoTranscribeAfterRecording(true);
    show(SettingsTab::meetings);
    EXPECT_FALSE(item("formats-block")->isVisible());
    qml.click(item("auto-export-switch"));
    EXPECT_TRUE(item("formats-block")->isVisible());
    EXPECT_TRUE(item("format-Text")->property("checked").toBool());
    qml.click(item("format-PDF"));
    EXPECT_EQ(fixture.settings->meetingAutoExportFormats(), "Text,PDF");
    qml.click(item("detect-switch"));
    EXPECT_FALSE(item("auto-export-switch")->isEnabled());
    EXPECT_TRUE(item("auto-export-switch")->property("checked").toBool()) << "greyed out, value kept";
}

// Where no shortcut can be taken the page gives the command to bind; the shortcut field takes the next key
// pressed with its modifiers, waits while only modifiers are down, and gives up on Escape.
TEST_F(SettingsViewsTest, TheShortcutFieldTakesTheNextKeyPressed)
{
    show(SettingsTab::dictation);
    EXPECT_TRUE(item("shortcut-unavailable")->isVisible()) << "the offscreen platform takes no shortcut";
    qml.click(item("copy-bind-command"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("scrivora --dictate toggle"));

    // The field as an X11 session shows it.
    item("shortcut-row")->setVisible(true);
    QQuickItem* field = item("shortcut-field");
    qml.click(field);
    EXPECT_TRUE(field->property("capturing").toBool());
    QTest::keyClick(qml.window(), Qt::Key_Escape);
    EXPECT_FALSE(field->property("capturing").toBool());
    EXPECT_EQ(DictationSettings::shortcut(), QString());

    qml.click(field);
    QTest::keyClick(qml.window(), Qt::Key_Control, Qt::ControlModifier);
    EXPECT_TRUE(field->property("capturing").toBool()) << "a modifier alone was taken as the shortcut";
    QTest::keyClick(qml.window(), Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_FALSE(field->property("capturing").toBool());
    EXPECT_EQ(DictationSettings::shortcut(), QStringLiteral("Ctrl+Alt+K"));
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("Ctrl+Alt+K"));
}

} // namespace

namespace {

// Choosing Dark or Light on the General page changes the colours at once; System goes back to the desktop's.
TEST_F(SettingsViewsTest, AppearanceChosenOnTheGeneralPageAppliesAtOnce)
{
    DesktopColorScheme desktop(PrivateBus::disconnected());
    AppTheme::instance().follow(*fixture.settings, desktop);
    show(SettingsTab::general);
    QQuickItem* picker = item("theme-picker");
    const auto windowIsDark = [] { return QGuiApplication::palette().color(QPalette::Window).lightness() < 128; };
    const std::pair<int, bool> choices[] = {{1, true}, {0, false}, {1, true}, {2, false}};
    for (const auto& [index, dark] : choices) {
        QMetaObject::invokeMethod(picker, "activated", Q_ARG(int, index));
        EXPECT_EQ(AppTheme::instance().dark(), dark) << index;
        EXPECT_EQ(windowIsDark(), dark) << index;
    }
    EXPECT_EQ(fixture.settings->theme(), "auto");
}

// A picker with nothing chosen says what it is for instead of leaving a blank box: with no microphone at
// all, with microphones of which none is the stored one, and with the stored one.
TEST_F(SettingsViewsTest, TheMicrophonePickerNeverShowsABlankBox)
{
    const struct {
        QList<AudioDevice> devices;
        QString stored;
        QString shown;
    } cases[] = {
        {{}, "", "No microphone found"},
        {{{"usb", "USB Audio"}}, "gone", "Choose a microphone"},
        {{{"usb", "USB Audio"}}, "usb", "USB Audio"},
    };
    for (const auto& c : cases) {
        fixture.microphones.setDevices(c.devices);
        fixture.settings->setDefaultMicID(c.stored);
        emit fixture.pages->microphonesChanged();
        show(SettingsTab::meetings);
        auto* text = item("mic-picker")->property("contentItem").value<QQuickItem*>();
        ASSERT_TRUE(text);
        EXPECT_EQ(text->property("text").toString(), c.shown) << c.stored.toStdString();
    }
}

// The hint shown while notifications are blocked wraps within the page: at its natural width it pushed
// the page's controls past the sheet's right edge.
TEST_F(SettingsViewsTest, TheGeneralPageFitsItsSheetWhileNotificationsAreBlocked)
{
    show(SettingsTab::general);
    ASSERT_TRUE(item("notifications-blocked")->isVisible());
    for (const char* name : {"theme-picker", "notifications-switch", "notifications-blocked-hint", "save-path"}) {
        QQuickItem* control = item(name);
        const QRectF area = control->mapRectToScene(QRectF(0, 0, control->width(), control->height()));
        EXPECT_LE(area.right(), qml.window()->width()) << name;
    }
}

// The heading over the hint says what the hint says: no server took the notification, not a setting.
TEST_F(SettingsViewsTest, TheBlockedNotificationsHeadingAgreesWithItsHint)
{
    show(SettingsTab::general);
    ASSERT_TRUE(item("notifications-blocked")->isVisible());
    EXPECT_EQ(item("notifications-blocked-title")->property("text").toString(), "No notification server answered");
    EXPECT_TRUE(item("notifications-blocked-hint")->property("text").toString().contains("notification server"));
}

// At the largest text size a desktop sets, every page's content wraps within its pane: a text that
// kept its natural width pushed the controls beside it past the sheet's edge, out of sight.
TEST_F(SettingsViewsTest, EveryPageFitsItsPaneAtTheLargestTextSize)
{
    struct DesignedSize {
        ~DesignedSize() { AppTheme::instance().setTextScale(1.0); }
    } restore;
    AppTheme::instance().setTextScale(1.5);
    fixture.page<SpeakerPresetSettingVM>(SettingsTab::speakerPreset)->addSpeakerPreset();
    forEachPage([&](QQuickItem* page) {
        const qreal edge = page->mapToScene(QPointF(page->width(), 0)).x();
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
            if (!item->isVisible() || item->width() <= 0 || item->height() <= 0)
                return;
            const qreal right = item->mapToScene(QPointF(item->width(), 0)).x();
            // Half a pixel for the rounding of fractional layout positions.
            EXPECT_LE(right, edge + 0.5) << item->metaObject()->className() << " " << item->objectName().toStdString() << " "
                                         << QQmlProperty::read(item, "text").toString().toStdString();
            for (QQuickItem* child : item->childItems())
                walk(child);
        };
        for (QQuickItem* child : page->childItems())
            walk(child);
    });
}

TEST_F(SettingsViewsTest, PickersShowTheStoredChoice)
{
    fixture.settings->setTextDecoder(ComputeUnits::cpu);
    show(SettingsTab::transcription);
    EXPECT_EQ(item("encoder-picker")->property("displayText").toString(), "Neural Engine");
    EXPECT_EQ(item("decoder-picker")->property("displayText").toString(), "CPU");
    show(SettingsTab::general);
    EXPECT_EQ(item("theme-picker")->property("displayText").toString(), "System");
    fixture.settings->setDefaultModelID("whisper_cpp_distil_large_v3");
    downloadOnly("whisper_cpp_distil_large_v3");
    show(SettingsTab::transcribe);
    EXPECT_EQ(item("default-model-picker")->property("displayText").toString(), "Distil Large V3");
    EXPECT_EQ(item("default-language-picker")->property("displayText").toString(), "Auto Detect");
}

// The model box shows the model new jobs run with: while the default is not downloaded that is another
// (here the built-in on-device one), which the note beneath names too; once it is downloaded, the default.
TEST_F(SettingsViewsTest, TheDefaultModelBoxShowsTheModelThatRuns)
{
    fixture.whisperCpp->setModels({});
    SottovoxModel* tiny = fixture.addRow(*fixture.sottovox, "tiny", "Tiny");
    fixture.settings->setDefaultModelID("tiny");
    show(SettingsTab::transcribe);
    QQuickItem* picker = item("default-model-picker");
    EXPECT_EQ(picker->property("displayText").toString(), "On-device (PocketSphinx)");
    EXPECT_EQ(item("default-model-note")->property("text").toString(),
              "Tiny is not downloaded. New jobs use On-device (PocketSphinx) until it is.");

    tiny->setIsDownloaded(true);
    qml.render();
    EXPECT_EQ(picker->property("displayText").toString(), "Tiny");
    EXPECT_FALSE(item("default-model-note")->isVisible());
    EXPECT_EQ(fixture.settings->defaultModelID(), "tiny") << "showing what runs changes no choice";
}

// A picker's list can change while it shows (a microphone plugged in, the list reordered, a model row added
// or downloading): the box keeps showing the stored choice, now at another place in the new list or with
// the same count of entries.
TEST_F(SettingsViewsTest, PickersKeepTheStoredChoiceWhenTheirListChanges)
{
    fixture.settings->setDefaultMicID("usb");
    fixture.settings->setDefaultModelID("whisper_cpp_distil_large_v3");
    downloadOnly("whisper_cpp_distil_large_v3");
    const auto microphones = [&](QList<AudioDevice> devices) {
        return [this, devices] {
            fixture.microphones.setDevices(devices);
            emit fixture.pages->microphonesChanged();
        };
    };
    const AudioDevice usb{"usb", "USB Audio"}, builtIn{"built-in", "Built-in Audio"};
    SottovoxModel* tiny = fixture.addRow(*fixture.sottovox, "tiny", "Tiny");
    const struct {
        const char* change;
        SettingsTab tab;
        const char* picker;
        std::function<void()> before;
        std::function<void()> after;
        std::string stored;
        std::string shown;
    } cases[] = {
        {"a microphone comes first", SettingsTab::meetings, "mic-picker", microphones({usb}),
         microphones({builtIn, usb}), "usb", "USB Audio"},
        {"the microphones swap", SettingsTab::meetings, "mic-picker", microphones({usb, builtIn}),
         microphones({builtIn, usb}), "usb", "USB Audio"},
        {"a model row comes", SettingsTab::transcribe, "default-model-picker", [] {},
         [&] { fixture.addRow(*fixture.sottovox, "small", "Small"); }, "whisper_cpp_distil_large_v3", "Distil Large V3"},
        {"a model row downloads", SettingsTab::transcribe, "default-model-picker",
         [] {}, [&] { tiny->setIsDownloaded(true); },
         "whisper_cpp_distil_large_v3", "Distil Large V3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        c.before();
        show(c.tab);
        QQuickItem* picker = item(c.picker);
        ASSERT_EQ(picker->property("displayText").toString().toStdString(), c.shown) << "before the change";
        c.after();
        qml.render();
        EXPECT_EQ(picker->property("displayText").toString().toStdString(), c.shown);
        EXPECT_EQ(picker->property("currentValue").toString().toStdString(), c.stored);
    }
}

} // namespace

namespace {

// The mean lightness (0 to 255) of what the item covers in the frame.
int meanLightness(const QImage& frame, QQuickItem* item)
{
    const QRect area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toRect() & frame.rect();
    qint64 sum = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            sum += QColor(frame.pixel(x, y)).lightness();
    return area.isEmpty() ? -1 : int(sum / (qint64(area.width()) * area.height()));
}

// Appearance chosen while the settings sheet is open repaints that sheet at once, not on its next opening.
TEST(SheetStackTest, AnOpenSheetTakesANewAppearanceAtOnce)
{
    SettingsFixture fixture;
    AISettingsVM ai{*fixture.settings, *fixture.context};
    AppUpdaterVM updater{fixture.clock, "2.1", "57"};
    QmlHarness qml;
    qml.expose("aiSettingsVM", &ai);
    qml.expose("updaterVM", &updater);
    qml.expose("sheetPresenter", &fixture.sheets);
    DesktopColorScheme desktop(PrivateBus::disconnected());
    fixture.settings->setTheme("light");
    AppTheme::instance().follow(*fixture.settings, desktop);
    ASSERT_TRUE(qml.loadSource("import QtQuick\nimport \"qrc:/qml/shell\"\nItem { width: 1200; height: 800\n"
                               "SheetStack { anchors.fill: parent } }", QSize(1200, 800)));
    fixture.presenter->openSettings(SettingsTab::general);
    qml.render();
    auto* sheet = qml.find<QQuickItem>("settings-sheet");
    ASSERT_TRUE(sheet);
    EXPECT_GT(meanLightness(qml.render(), sheet), 128);
    QQuickItem* picker = qml.find<QQuickItem>("theme-picker");
    ASSERT_TRUE(picker);
    const std::pair<int, bool> choices[] = {{1, true}, {0, false}, {1, true}};
    for (const auto& [index, dark] : choices) {
        QMetaObject::invokeMethod(picker, "activated", Q_ARG(int, index));
        const int lightness = meanLightness(qml.render(), sheet);
        EXPECT_EQ(lightness < 128, dark) << "choice " << index << " left the sheet at lightness " << lightness;
    }
    fixture.settings->setTheme("auto");
}

TEST(SheetStackTest, PresentedSheetsStackAndEscapeClosesTheFrontmost)
{
    SettingsFixture fixture;
    QmlHarness qml;
    qml.expose("sheetPresenter", &fixture.sheets);
    ASSERT_TRUE(qml.loadSource("import QtQuick\nimport \"qrc:/qml/shell\"\nItem { width: 1200; height: 800\n"
                               "SheetStack { anchors.fill: parent } }", QSize(1200, 800)));
    fixture.globalContext.setInitSettingsTab(SettingsTab::youtube);
    fixture.globalContext.setShowSettingsSheet(true);
    fixture.presenter->openSettings(SettingsTab::whisperCppModel);
    qml.window()->requestActivate();
    qml.render();
    EXPECT_TRUE(qml.find<QQuickItem>("youtube-settings"));
    EXPECT_TRUE(qml.find<QQuickItem>("whispercpp-settings")) << "the second sheet stacks over the first";

    QTest::keyClick(qml.window(), Qt::Key_Escape);
    qml.processEvents();
    qml.render();
    EXPECT_EQ(fixture.sheets.rowCount(), 1);
    EXPECT_EQ(qml.find<QQuickItem>("whispercpp-settings"), nullptr);
    EXPECT_TRUE(fixture.globalContext.showSettingsSheet()) << "the sheet under it stays open";
    QTest::keyClick(qml.window(), Qt::Key_Escape);
    qml.processEvents();
    EXPECT_EQ(fixture.sheets.rowCount(), 0);
    EXPECT_FALSE(fixture.globalContext.showSettingsSheet());
}

} // namespace
