// Shows the shared controls in a window of their own, for bus_walk.py to read through the accessibility bus:
//   control_probe_shot disabled-controls|nothing-to-focus OUT.png|--hold
// "disabled-controls" holds one enabled and one disabled control of every kind in qml/common; the walk passes
// only if Tab skips each disabled one and the bus is told it takes no focus. "nothing-to-focus" holds only
// text, which the walk must refuse.
#include "../ui/support/ShotScheme.h"
#include "../ui/support/ShotSupport.h"

#include "ui/shell/QmlSetup.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <cstdio>

namespace {

const char* const header = R"(
    import QtQuick
    import QtQuick.Controls
    import QtQuick.Layouts
    import Scrivora.Ui 1.0
    import "qrc:/qml/common"
)";

const char* const disabledControls = R"(
    GridLayout {
        columns: 4
        columnSpacing: 20
        rowSpacing: 12
        AppSwitch { text: "Live text" }
        AppSwitch { text: "Live text off"; enabled: false }
        AppCheckBox { text: "Timestamps" }
        AppCheckBox { text: "Timestamps off"; enabled: false }
        AppRadioButton { text: "Original"; checked: true }
        AppRadioButton { text: "Translated"; enabled: false }
        AppButton { text: "Save" }
        AppButton { text: "Save all"; enabled: false }
        AppToolButton { symbol: "trash"; ToolTip.text: "Delete job" }
        AppToolButton { symbol: "trash"; ToolTip.text: "Delete all jobs"; enabled: false }
        AppTextField { placeholderText: "Title" }
        AppTextField { placeholderText: "Author"; enabled: false }
        AppComboBox { placeholderText: "Language"; model: ["English", "Spanish"] }
        AppComboBox { placeholderText: "Model"; model: ["Base"]; enabled: false }
        SegmentedControl { options: ["Text", "Segments"]; value: "Text" }
        SegmentedControl { options: ["Lines", "Words"]; value: "Lines"; enabled: false }
        AppSlider { Accessible.name: "Speed"; value: 0.5 }
        AppSlider { Accessible.name: "Volume"; value: 0.5; enabled: false }
    }
)";

const char* const nothingToFocus = R"(
    Text { text: "Nothing here takes the focus."; color: Theme.colors.windowText }
)";

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QString state = ShotSupport::stateArgument(argc, argv, {"disabled-controls", "nothing-to-focus"},
                                                     "control_probe_shot");
    if (state.isEmpty())
        return 2;
    QmlSetup::prepare();
    ShotScheme::apply();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(QByteArray(header) + (state == "nothing-to-focus" ? nothingToFocus : disabledControls),
                      QUrl(QStringLiteral("qrc:/qml/ControlProbe.qml")));
    auto* item = qobject_cast<QQuickItem*>(component.create());
    if (!item) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    QQuickWindow window;
    // The title names the window on the accessibility bus, where the walk finds it by that name.
    window.setTitle(QStringLiteral("Control Probe"));
    item->setParentItem(window.contentItem());
    item->setPosition({10, 10});
    window.resize(900, 300);
    ShotScheme::paint(window);
    window.show();
    ShotSupport::saveWhen(window, QString::fromLocal8Bit(argv[2]));
    return app.exec();
}
