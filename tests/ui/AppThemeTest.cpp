/*
 * Tests how a stored theme choice, the desktop's colour preference and its text scaling become one
 * scheme and one text size, and whether views already loaded take them over. Values enter either
 * straight through the setters of the shared theme object or from fake portals on a private bus,
 * whose answers the desktop readers parse and the theme follows. Results are read back from the
 * application's palette and font, from QML properties and from rendered pixels. Theme, palette and
 * font are shared by the whole process, so the fixture puts the theme back after a test. Separate
 * table tests cover the parsing of raw portal values without a bus.
 */
#include "HangCeiling.h"
#include "OnboardingFixture.h"
#include "PrivateBus.h"
#include "QmlHarness.h"

#include "platform/DesktopColorScheme.h"
#include "platform/DesktopTextScale.h"
#include "ui/shell/AppTheme.h"

#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QTest>
#include <gtest/gtest.h>

#include <limits>

namespace {

// Reads the application's palette rather than the theme object, so a scheme that was decided but
// not applied is noticed. Lightness runs from 0 to 255, and 128 splits it in the middle.
bool applicationIsDark()
{
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

// Answers Read the way the desktop portal does: the value wrapped in one more variant.
class FakePortalSettings : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    explicit FakePortalSettings(uint scheme) : m_scheme(scheme) {}

public slots:
    // The return type is already the outer variant on the wire, so the QDBusVariant inside it
    // makes the second layer: a scheme of 1 arrives as a variant holding a variant holding the
    // unsigned 1.
    QDBusVariant Read(const QString& group, const QString& key)
    {
        // Another key gets an empty string and no error reply, unlike the GNOME fake below, which
        // refuses keys it does not hold.
        if (group != "org.freedesktop.appearance" || key != "color-scheme")
            return QDBusVariant(QVariant(QString()));
        return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(m_scheme))));
    }

private:
    // Unsigned on purpose: the type goes onto the bus with the value, and the portal's colour
    // scheme is an unsigned integer.
    uint m_scheme;
};

// The settings portal of a GNOME desktop, as its interface documentation publishes it
// (flatpak.github.io/xdg-desktop-portal, org.freedesktop.portal.Settings): Read(s namespace, s key) answers a
// value inside two layers of variant and fails with org.freedesktop.portal.Error.NotFound on a key it does
// not hold; SettingChanged(s namespace, s key, v value) tells of a change. GNOME's "text-scaling-factor" in
// "org.gnome.desktop.interface" is a double.
class FakeGnomePortalSettings : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    explicit FakeGnomePortalSettings(double textScalingFactor) : m_factor(textScalingFactor) {}

    // Sends the signal without touching what Read answers, so after an announcement of 2.0 a new
    // Read would still give the constructor's factor. A reader has to take the new value from the
    // signal itself.
    static void announce(const QDBusConnection& bus, double textScalingFactor)
    {
        QDBusMessage changed = QDBusMessage::createSignal("/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
                                                          "SettingChanged");
        // A change carries its value in one layer of variant, where Read answers with two, so a
        // reader has to unwrap both depths.
        changed << QString("org.gnome.desktop.interface") << QString("text-scaling-factor")
                << QVariant::fromValue(QDBusVariant(QVariant(textScalingFactor)));
        // The copy is a second handle to the same connection, so the signal still leaves from the
        // peer the caller chose.
        QDBusConnection(bus).send(changed);
    }

public slots:
    QDBusVariant Read(const QString& group, const QString& key)
    {
        if (group != "org.gnome.desktop.interface" || key != "text-scaling-factor") {
            // Sending the error marks the call as answered, so the empty value returned next is
            // not sent as a second reply. This works only while a D-Bus call is being handled.
            sendErrorReply("org.freedesktop.portal.Error.NotFound", "Requested setting not found");
            return {};
        }
        return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(m_factor))));
    }

private:
    double m_factor;
};

// Restores no desktop preference, "auto" and a scale of 1.0, also after a failed assertion.
// Without it a dark scheme or a larger font would leak into the next test, and the text size tests
// measure their starting size from the current font.
class AppThemeTest : public testing::Test {
protected:
    void TearDown() override
    {
        AppTheme::instance().setDesktopPrefersDark(std::nullopt);
        AppTheme::instance().setTheme("auto");
        AppTheme::instance().setTextScale(1.0);
    }
};

TEST_F(AppThemeTest, TheStoredChoiceAndTheDesktopDecideTheSchemeAndThePaletteFollows)
{
    struct Case {
        const char* theme;
        std::optional<bool> desktopPrefersDark;
        bool dark;
    };
    // A stored "light" or "dark" wins over the desktop, "auto" takes the desktop's preference, and
    // "auto" without a preference is light.
    const Case cases[] = {
        {"light", true, false},  {"dark", false, true},         {"dark", std::nullopt, true},
        {"auto", true, true},    {"auto", false, false},        {"auto", std::nullopt, false},
        {"light", std::nullopt, false},
    };
    AppTheme& theme = AppTheme::instance();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.theme) + " " + (c.desktopPrefersDark ? (*c.desktopPrefersDark ? "dark" : "light") : "none"));
        // Both inputs are set in each round because the shared theme still holds those of the row
        // before.
        theme.setDesktopPrefersDark(c.desktopPrefersDark);
        theme.setTheme(c.theme);
        EXPECT_EQ(theme.dark(), c.dark);
        EXPECT_EQ(applicationIsDark(), c.dark);
    }
}

TEST_F(AppThemeTest, AViewAlreadyShownTakesTheNewSchemeAtOnce)
{
    AppTheme::instance().setTheme("light");
    QmlHarness qml;
    // The label checks two separate paths: its colour comes through the palette, while themeDark
    // is a binding on the Theme singleton and changes only if that one notifies.
    ASSERT_TRUE(qml.loadSource(R"(
        import QtQuick
        import QtQuick.Controls
        import Scrivora.Ui 1.0
        Pane {
            width: 200; height: 100
            Label { objectName: "label"; text: "Text"; property bool themeDark: Theme.dark }
            Button { objectName: "button"; y: 40; text: "Off"; enabled: false }
        }
    )"));
    QQuickItem* label = qml.item("label");
    const QColor lightText = label->property("color").value<QColor>();
    EXPECT_LT(lightText.lightness(), 128);
    EXPECT_FALSE(label->property("themeDark").toBool());

    AppTheme::instance().setTheme("dark");
    qml.render();
    EXPECT_GT(label->property("color").value<QColor>().lightness(), 128) << "text turns light on dark";
    EXPECT_TRUE(label->property("themeDark").toBool());
    const QColor disabledText = qml.item("button")->property("palette").value<QPalette>().color(QPalette::Disabled, QPalette::ButtonText);
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    // The distance counts in either direction. With a window lightness of 40, for example, the
    // disabled text has to be above 100.
    EXPECT_GT(std::abs(disabledText.lightness() - window.lightness()), 60) << "disabled text stays legible";
}

TEST_F(AppThemeTest, MenusAndPopupsOfAThemedWindowDrawInTheScheme)
{
    AppTheme::instance().setTheme("dark");
    QmlHarness qml;
    // The ids inside the document are out of reach from C++, so the root offers a function that
    // opens both.
    ASSERT_TRUE(qml.loadSource(R"(
        import QtQuick
        import QtQuick.Controls
        import "common"
        ThemedWindow {
            width: 400; height: 300
            function openAll() { menu.open(); popup.open() }
            Menu { id: menu; y: 50; MenuItem { text: "Play" } }
            Popup { id: popup; x: 250; y: 50; width: 100; height: 100 }
        }
    )"));
    QMetaObject::invokeMethod(qml.root(), "openAll");
    const QImage shown = qml.render();
    // The menu starts at y 50, so this pixel lies 10 below its top edge. The popup covers 250 to
    // 350 across and 50 to 150 down, so (340, 140) is 10 inside its lower right corner.
    EXPECT_LT(shown.pixelColor(100, 60).lightness(), 128) << "menu";
    EXPECT_LT(shown.pixelColor(340, 140).lightness(), 128) << "popup";
}

// A themed window keeps the palette's disabled group through a change of scheme, so a disabled control,
// and a disabled entry of its menus, reads as disabled in the new scheme too.
TEST_F(AppThemeTest, DisabledControlsOfAThemedWindowKeepTheirLookAcrossSchemes)
{
    AppTheme::instance().setTheme("light");
    QmlHarness qml;
    ASSERT_TRUE(qml.loadSource(R"(
        import QtQuick
        import QtQuick.Controls
        import "common"
        ThemedWindow {
            width: 400; height: 300
            ToolButton { objectName: "tool"; text: "Merge"; enabled: false }
            Menu { id: menu; objectName: "menu"; MenuItem { objectName: "entry"; text: "Merge Up"; enabled: false } }
        }
    )"));
    // Starting from light, this crosses in both directions and reaches dark twice, so colours lost
    // on the way back would show in the last round.
    for (const char* scheme : {"dark", "light", "dark"}) {
        AppTheme::instance().setTheme(scheme);
        qml.render();
        // The expected colours are fetched anew after each switch, since they belong to the
        // current scheme.
        const QVariantMap active = AppTheme::instance().colors();
        const QVariantMap disabled = AppTheme::instance().disabledColors();
        for (const char* name : {"tool", "entry"}) {
            // The menu is not opened in this test, so its entry has to follow the scheme while
            // hidden.
            const QPalette palette = qml.find<QQuickItem>(name)->property("palette").value<QPalette>();
            for (const char* role : {"buttonText", "text", "windowText"}) {
                // The role's name is also the key into the colour maps. A name other than the two
                // tested here falls through to ButtonText, so a new role in the list needs its own
                // branch.
                const QPalette::ColorRole paletteRole = QString(role) == "text" ? QPalette::Text
                    : QString(role) == "windowText" ? QPalette::WindowText : QPalette::ButtonText;
                EXPECT_EQ(palette.color(QPalette::Disabled, paletteRole), disabled.value(role).value<QColor>())
                    << scheme << " " << name << " " << role;
                // The active group is compared as well, so disabled colours that spilled over into
                // enabled controls would fail here.
                EXPECT_EQ(palette.color(QPalette::Active, paletteRole), active.value(role).value<QColor>())
                    << scheme << " " << name << " " << role;
            }
        }
    }
}

TEST_F(AppThemeTest, SystemFollowsTheDesktopPortalWhereItAnswers)
{
    PrivateBus bus;
    ASSERT_TRUE(bus.isRunning());
    ASSERT_TRUE(bus.serve("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", new FakePortalSettings(1)));
    OnboardingFixture fixture;
    fixture.settings->setTheme("auto");
    DesktopColorScheme desktop(bus.connection());
    AppTheme::instance().follow(*fixture.settings, desktop);
    // The portal's answer needs a running event loop, which this wait provides. The ceiling only
    // ends a wait that would otherwise hang.
    ASSERT_TRUE(QTest::qWaitFor([&] { return desktop.prefersDark().has_value(); }, hangCeilingMs));
    EXPECT_TRUE(AppTheme::instance().dark());
    EXPECT_TRUE(applicationIsDark());

    // No wait follows, so the stored choice has to take effect within this call, and it does so
    // while the desktop still prefers dark.
    fixture.settings->setTheme("light");
    EXPECT_FALSE(AppTheme::instance().dark()) << "a stored choice changed in Settings applies at once";
    EXPECT_FALSE(applicationIsDark());
}

TEST_F(AppThemeTest, NoPortalLeavesSystemLight)
{
    OnboardingFixture fixture;
    fixture.settings->setTheme("auto");
    DesktopColorScheme desktop(PrivateBus::disconnected());
    AppTheme::instance().follow(*fixture.settings, desktop);
    EXPECT_EQ(desktop.prefersDark(), std::nullopt);
    EXPECT_FALSE(AppTheme::instance().dark());
}

TEST(DesktopColorSchemeTest, ReadsThePortalsValue)
{
    // An unsigned 1 means dark and 2 means light; 0 and the unlisted 7 state no preference. The
    // value may be bare or inside one or two variants, and a string such as "dark" is not
    // interpreted.
    const std::pair<QVariant, std::optional<bool>> cases[] = {
        {QVariant(1u), true},
        {QVariant(2u), false},
        {QVariant(0u), std::nullopt},
        {QVariant(7u), std::nullopt},
        {QVariant::fromValue(QDBusVariant(QVariant(1u))), true},
        {QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(2u))))), false},
        {QVariant(QString("dark")), std::nullopt},
        {QVariant(), std::nullopt},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(DesktopColorScheme::prefersDarkFrom(value), expected) << value.typeName();
}

// The desktop's text scaling reaches the application font and `Theme.textScale` on the first answer and on
// each change, up to one and a half times; the colour scheme, which this portal does not hold, stays put.
TEST_F(AppThemeTest, TextFollowsTheDesktopsScalingUpToOneAndAHalf)
{
    PrivateBus bus;
    ASSERT_TRUE(bus.isRunning());
    ASSERT_TRUE(bus.serve("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", new FakeGnomePortalSettings(1.25)));
    AppTheme& theme = AppTheme::instance();
    // Taken before the theme follows the desktop, so it is the unscaled size the later checks
    // multiply.
    const double designed = QGuiApplication::font().pointSizeF();
    // A font sized in pixels reports -1 points, which would make the comparisons below
    // meaningless.
    ASSERT_GT(designed, 0);
    DesktopTextScale desktop(bus.connection());
    DesktopColorScheme scheme(bus.connection());
    OnboardingFixture fixture;
    theme.follow(*fixture.settings, scheme);
    theme.follow(desktop);
    // Comparing with == is sound here because 1.25, 1.5 and 1.0 are exact in binary floating
    // point.
    ASSERT_TRUE(QTest::qWaitFor([&] { return theme.textScale() == 1.25; }, hangCeilingMs)) << theme.textScale();
    EXPECT_DOUBLE_EQ(QGuiApplication::font().pointSizeF(), designed * 1.25);
    EXPECT_EQ(scheme.prefersDark(), std::nullopt);

    // The announced 2.0 is held to 1.5. For a designed size of 10 points the font goes from 12.5
    // to 15; scaling the current size again would give 18.75.
    FakeGnomePortalSettings::announce(bus.serviceConnection(), 2.0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return theme.textScale() == 1.5; }, hangCeilingMs)) << theme.textScale();
    EXPECT_DOUBLE_EQ(QGuiApplication::font().pointSizeF(), designed * 1.5) << "scaled from the designed size, not again";
    // Going back to 1.0 has to restore the designed size exactly, with nothing left of the earlier
    // factors.
    FakeGnomePortalSettings::announce(bus.serviceConnection(), 1.0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return theme.textScale() == 1.0; }, hangCeilingMs)) << theme.textScale();
    EXPECT_DOUBLE_EQ(QGuiApplication::font().pointSizeF(), designed);
}

// A window already shown takes a new text size at once: its controls through the application font, its
// fixed-size texts through `Theme.textScale`.
TEST_F(AppThemeTest, AWindowAlreadyShownTakesTheNewTextSize)
{
    QmlHarness qml;
    ASSERT_TRUE(qml.loadSource(R"(
        import QtQuick
        import QtQuick.Controls
        import Scrivora.Ui 1.0
        import "common"
        ThemedWindow {
            width: 400; height: 200
            Column {
                AppButton { objectName: "button"; text: "Export" }
                Label { objectName: "label"; text: "Model List" }
                Text { objectName: "title"; text: "Settings"; font.pixelSize: Math.round(20 * Theme.textScale) }
            }
        }
    )"));
    // A button's label: the button itself has a minimum height its text grows past only in part.
    const auto height = [&](const char* name) {
        // A plain Label or Text has no contentItem, so the lookup yields null and the item itself
        // is measured. Implicit height is what the text asks for, whatever height the layout
        // grants.
        QQuickItem* item = qml.item(name);
        auto* label = item->property("contentItem").value<QQuickItem*>();
        return (label ? label : item)->implicitHeight();
    };
    // Measured at scale 1.0, before the change, and kept as plain numbers because the same items
    // grow afterwards.
    const qreal button = height("button"), label = height("label"), title = height("title");
    AppTheme::instance().setTextScale(1.5);
    qml.render();
    const std::pair<const char*, qreal> before[] = {{"button", button}, {"label", label}, {"title", title}};
    // The bound sits below the full 1.5 to leave room for rounding in font metrics: a text 20 high
    // has to become more than 26.
    for (const auto& [name, unscaled] : before)
        EXPECT_GT(height(name), unscaled * 1.3) << name;
}

TEST(DesktopTextScaleTest, ReadsThePortalsFactor)
{
    // Finite doubles are held between 1.0 and 1.5, so 3.0 gives 1.5 and 0.8 gives 1.0. Infinity
    // falls back to 1.0 and not to the upper bound. Other types are not converted: the unsigned 2
    // would otherwise give 1.5.
    const std::pair<QVariant, double> cases[] = {
        {QVariant(1.25), 1.25},
        {QVariant(1.5), 1.5},
        {QVariant(3.0), 1.5},
        {QVariant(0.8), 1.0},
        {QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(1.1))))), 1.1},
        {QVariant(std::numeric_limits<double>::quiet_NaN()), 1.0},
        {QVariant(std::numeric_limits<double>::infinity()), 1.0},
        {QVariant(QString("1.5")), 1.0},
        {QVariant(2u), 1.0},
        {QVariant(), 1.0},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_DOUBLE_EQ(DesktopTextScale::factorFrom(value), expected) << value.typeName() << " " << value.toString().toStdString();
}

TEST(DesktopTextScaleTest, NoPortalKeepsTheDesignedSize)
{
    DesktopTextScale desktop(PrivateBus::disconnected());
    // Started by hand, since no theme follows this reader here.
    desktop.start();
    EXPECT_EQ(desktop.factor(), 1.0);
}

} // namespace

#include "AppThemeTest.moc"
