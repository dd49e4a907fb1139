// The shared controls show their state by colour in both schemes: each pair of states below is drawn
// offscreen and the drawn part of each control compared. The one Tab is on shows a ring in the focus colour.
#include "HangCeiling.h"
#include "PixelInk.h"
#include "QmlHarness.h"
#include "Wcag.h"

#include "ui/shell/AppTheme.h"

#include <QAccessible>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

#include <map>

namespace {

// Every control in each state it can show, by name.
const char* const controlsSource = R"(
    import QtQuick
    import QtQuick.Layouts
    import Scrivora.Ui 1.0
    import "qrc:/qml/common"

    Rectangle {
        color: Theme.colors.window
        GridLayout {
            x: 10; y: 10
            columns: 4
            columnSpacing: 20
            rowSpacing: 12
            AppSwitch { objectName: "switch-on"; checked: true }
            AppSwitch { objectName: "switch-off" }
            AppSwitch { objectName: "switch-on-disabled"; checked: true; enabled: false }
            AppSwitch { objectName: "switch-off-disabled"; enabled: false }
            AppCheckBox { objectName: "check-on"; checked: true }
            AppCheckBox { objectName: "check-off" }
            AppCheckBox { objectName: "check-on-disabled"; checked: true; enabled: false }
            AppCheckBox { objectName: "check-off-disabled"; enabled: false }
            AppRadioButton { objectName: "radio-on"; checked: true }
            AppRadioButton { objectName: "radio-off" }
            AppRadioButton { objectName: "radio-on-disabled"; checked: true; enabled: false }
            AppRadioButton { objectName: "radio-off-disabled"; enabled: false }
            AppButton { objectName: "button"; text: "Save" }
            AppButton { objectName: "button-disabled"; text: "Save"; enabled: false }
            AppButton { objectName: "primary"; text: "Export"; kind: "primary" }
            AppButton { objectName: "primary-disabled"; text: "Export"; kind: "primary"; enabled: false }
            AppButton { objectName: "destructive"; text: "Delete"; kind: "destructive" }
            AppButton { objectName: "destructive-disabled"; text: "Delete"; kind: "destructive"; enabled: false }
            AppButton { objectName: "plain"; text: "1x"; kind: "plain" }
            AppButton { objectName: "plain-disabled"; text: "1x"; kind: "plain"; enabled: false }
            AppToolButton { objectName: "tool"; symbol: "trash" }
            AppToolButton { objectName: "tool-disabled"; symbol: "trash"; enabled: false }
            AppToolButton { objectName: "tool-destructive"; symbol: "trash"; kind: "destructive" }
            AppToolButton { objectName: "tool-destructive-disabled"; symbol: "trash"; kind: "destructive"; enabled: false }
            AppTextField { objectName: "field"; text: "text" }
            AppTextField { objectName: "field-disabled"; text: "text"; enabled: false }
            AppComboBox { objectName: "combo"; model: ["One"] }
            AppComboBox { objectName: "combo-disabled"; model: ["One"]; enabled: false }
            SegmentedControl { namePrefix: "segment-"; options: ["a", "b"]; value: "a" }
            SegmentedControl { namePrefix: "segment-disabled-"; options: ["a", "b"]; value: "a"; enabled: false }
            AppSlider { objectName: "slider"; value: 0.5 }
            AppSlider { objectName: "slider-disabled"; value: 0.5; enabled: false }
        }
    }
)";

// The part of a control that carries its state: a switch's track, a box or a dot, else its panel.
QRect drawnPart(QQuickItem* control)
{
    auto* part = control->inherits("QQuickComboBox") ? nullptr : control->property("indicator").value<QQuickItem*>();
    if (!part)
        part = control->property("handle").value<QQuickItem*>();
    if (!part)
        part = control->property("background").value<QQuickItem*>();
    return PixelInk::areaOf(*part);
}

// The highest contrast against the window of any pixel in an area: an outline or a fill drawn there shows in it.
double highestContrast(const QImage& image, QRect area, const QColor& window)
{
    double highest = 1;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            highest = std::max(highest, Wcag::ratio(image.pixelColor(x, y), window));
    return highest;
}

// The column through the middle of a switch's right half, clear of its knob when it is off.
QRect clearOfTheKnob(QRect track)
{
    return QRect(track.left() + track.width() * 5 / 8, track.top(), 1, track.height());
}

// How far apart two drawn parts of the same size are, on average over their pixels, each compared with
// the pixel at the same place in the other; `colourOf` gives the other part's pixel.
template <typename ColourOf>
int meanDistance(const QImage& image, QRect area, ColourOf colourOf)
{
    long total = 0;
    for (int y = 0; y < area.height(); ++y)
        for (int x = 0; x < area.width(); ++x)
            total += PixelInk::distance(image.pixelColor(area.left() + x, area.top() + y), colourOf(x, y));
    return int(total / std::max(1, area.width() * area.height()));
}

class ControlSetTest : public testing::TestWithParam<const char*> {
protected:
    void TearDown() override { AppTheme::instance().setTheme("auto"); }
};

TEST_P(ControlSetTest, EachStateDiffersInColourFromItsCounterpart)
{
    AppTheme::instance().setTheme(GetParam());
    QmlHarness qml;
    ASSERT_TRUE(qml.loadSource(controlsSource, QSize(900, 400)));
    const QImage image = qml.render();
    if (qEnvironmentVariableIsSet("CONTROL_SET_PICTURE"))
        image.save(qEnvironmentVariable("CONTROL_SET_PICTURE") + GetParam() + ".png");
    const QColor window = AppTheme::instance().colors().value("window").value<QColor>();
    const auto part = [&](const char* name) { return drawnPart(qml.item(name)); };
    const auto apart = [&](const char* first, const char* second) {
        const QRect other = part(second);
        return meanDistance(image, part(first), [&](int x, int y) { return image.pixelColor(other.topLeft() + QPoint(x, y)); });
    };

    struct Case {
        const char* first;
        const char* second;
    };
    const Case cases[] = {
        {"switch-on", "switch-off"},         {"switch-on", "switch-on-disabled"},
        {"switch-off", "switch-off-disabled"}, {"check-on", "check-off"},
        {"check-on", "check-on-disabled"},   {"check-off", "check-off-disabled"},
        {"radio-on", "radio-off"},           {"radio-on", "radio-on-disabled"},
        {"radio-off", "radio-off-disabled"}, {"segment-a", "segment-b"},
        {"segment-a", "segment-disabled-a"}, {"button", "button-disabled"},
        {"primary", "primary-disabled"},     {"destructive", "destructive-disabled"},
        {"destructive", "button"},           {"field", "field-disabled"},
        {"combo", "combo-disabled"},         {"segment-b", "segment-disabled-b"},
        {"slider", "slider-disabled"},
    };
    for (const Case& c : cases)
        EXPECT_GT(apart(c.first, c.second), 40) << c.first << " against " << c.second;
    // Controls drawn without a panel show their state in the colour of their glyph or label.
    const auto ink = [&](const char* name) { return PixelInk::inkIn(image, PixelInk::areaOf(*qml.item(name)), window); };
    const Case inked[] = {
        {"plain", "plain-disabled"},       {"tool", "tool-disabled"},
        {"tool-destructive", "tool-destructive-disabled"}, {"tool-destructive", "tool"},
    };
    for (const Case& c : inked)
        EXPECT_GT(PixelInk::distance(ink(c.first), ink(c.second)), 40) << c.first << " against " << c.second;
    // What is off or unselected still stands out from the window behind it.
    for (const char* name : {"switch-off", "check-off", "radio-off", "segment-b"})
        EXPECT_GT(meanDistance(image, part(name), [&](int, int) { return window; }), 40) << name;
    // A slider's knob is a control part; a disabled switch that is off still shows its track.
    EXPECT_GE(highestContrast(image, part("slider"), window), Wcag::partMinimum) << "slider knob";
    EXPECT_GE(highestContrast(image, clearOfTheKnob(part("switch-off-disabled")), window), 2.0) << "disabled track";
}

// The pixels in the focus ring's colour where a ring is drawn: around a control's part and along its edge
// (a field's ring is its border). The part's inside is left out, as the shading of an accent-filled part
// (a knob's edge, a dot, a label) takes shades near the ring's colour without being a ring.
int ringPixels(const QImage& image, QQuickItem* control)
{
    const QRect part = drawnPart(control);
    const QRect around = part.adjusted(-5, -5, 5, 5);
    const QRect inside = part.adjusted(2, 2, -2, -2);
    const QColor ring = AppTheme::instance().focusRing();
    int count = 0;
    for (int y = around.top(); y <= around.bottom(); ++y)
        for (int x = around.left(); x <= around.right(); ++x)
            count += !inside.contains(x, y) && PixelInk::distance(image.pixelColor(x, y), ring) < 40;
    return count;
}

// The named control an item belongs to: itself or the nearest named item above it.
QQuickItem* namedControl(QQuickItem* item)
{
    while (item && item->objectName().isEmpty())
        item = item->parentItem();
    return item;
}

// Tab visits every enabled control, and the one it is on shows a ring in the focus colour that none shows
// without the focus.
TEST_P(ControlSetTest, TheKeyboardFocusShowsAsARingOnEveryControl)
{
    AppTheme::instance().setTheme(GetParam());
    QmlHarness qml;
    ASSERT_TRUE(qml.loadSource(controlsSource, QSize(900, 400)));
    QQuickWindow* window = qml.window();
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, hangCeilingMs));
    // A radio group is one Tab stop, its checked button; the arrows reach the other.
    const QStringList focusable{"switch-on", "switch-off", "check-on", "check-off", "radio-on",
                                "button", "primary", "destructive", "plain", "tool", "tool-destructive",
                                "field", "combo", "segment-a", "segment-b", "slider"};
    const QImage unfocused = qml.render();
    for (const QString& name : focusable)
        EXPECT_LT(ringPixels(unfocused, qml.item(name)), 8) << name.toStdString() << " without the focus";

    std::map<QString, int> ringed;
    for (int press = 0; press < 2 * focusable.size(); ++press) {
        QTest::keyClick(window, Qt::Key_Tab);
        QQuickItem* control = namedControl(window->activeFocusItem());
        ASSERT_TRUE(control);
        if (ringed.contains(control->objectName()))
            break;
        ringed[control->objectName()] = ringPixels(qml.render(), control);
    }
    for (const QString& name : focusable) {
        ASSERT_TRUE(ringed.contains(name)) << name.toStdString() << " is never reached by Tab";
        EXPECT_GE(ringed[name], 40) << name.toStdString() << " shows no ring";
    }
    EXPECT_FALSE(ringed.contains("radio-off")) << "Tab stops on the unchecked button of a radio group";
    qml.item("radio-on")->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(window, Qt::Key_Down);
    ASSERT_EQ(namedControl(window->activeFocusItem()), qml.item("radio-off")) << "Down moves in the radio group";
    EXPECT_GE(ringPixels(qml.render(), qml.item("radio-off")), 40) << "radio-off shows no ring";
}

INSTANTIATE_TEST_SUITE_P(BothSchemes, ControlSetTest, testing::Values("light", "dark"));

// A disabled control of every kind is passed over by Tab, and the accessibility bus is told it cannot take
// the focus, so a screen reader does not list it among the places Tab goes.
TEST(DisabledControlTest, TabSkipsEveryDisabledControlAndTheBusSaysItTakesNoFocus)
{
    QmlHarness qml;
    ASSERT_TRUE(qml.loadSource(controlsSource, QSize(900, 400)));
    QQuickWindow* window = qml.window();
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, hangCeilingMs));
    const QStringList disabled{"switch-on-disabled", "switch-off-disabled", "check-on-disabled", "check-off-disabled",
                               "radio-on-disabled", "radio-off-disabled", "button-disabled", "primary-disabled",
                               "destructive-disabled", "plain-disabled", "tool-disabled", "tool-destructive-disabled",
                               "field-disabled", "combo-disabled", "segment-disabled-a", "segment-disabled-b",
                               "slider-disabled"};
    QStringList reached;
    // Round the whole chain, which has fewer stops than there are controls.
    for (int press = 0; press < 2 * int(disabled.size()) + 20; ++press) {
        QTest::keyClick(window, Qt::Key_Tab);
        QQuickItem* control = namedControl(window->activeFocusItem());
        ASSERT_TRUE(control);
        if (reached.contains(control->objectName()))
            break;
        reached.append(control->objectName());
    }
    // Seventeen enabled controls, of which a radio group's two are one Tab stop.
    EXPECT_GE(reached.size(), 16) << reached.join(", ").toStdString();
    for (const QString& name : disabled) {
        EXPECT_FALSE(reached.contains(name)) << name.toStdString() << " is reached by Tab while disabled";
        QAccessibleInterface* published = QAccessible::queryAccessibleInterface(qml.item(name));
        ASSERT_TRUE(published) << name.toStdString();
        EXPECT_FALSE(published->state().focusable) << name.toStdString() << " tells the bus it takes the focus";
    }
}

} // namespace
