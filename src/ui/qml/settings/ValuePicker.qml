import QtQuick
import QtQuick.Controls
import "../common"

// A menu picker over {value, label} options; a value among none of them shows no selection.
AppComboBox {
    id: picker

    property var options: []
    property string value
    signal picked(string value)

    model: options
    textRole: "label"
    valueRole: "value"
    currentIndex: options.findIndex((option) => option.value === value)
    displayText: currentIndex < 0 ? "" : currentText
    implicitContentWidthPolicy: ComboBox.WidestText
    onActivated: (index) => picker.picked(valueAt(index))
}
