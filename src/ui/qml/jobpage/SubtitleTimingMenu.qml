import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Scrivora.Ui 1.0
import "../common"
import "../common/Symbols.js" as Symbols

// The toolbar's Subtitles menu: Fix Timing at once, and a sheet for shifting times and changing the frame
// rate. What each did, or why it was refused, shows in the page's summary strip.
ToolButton {
    id: button
    objectName: "subtitles-menu-button"

    property QtObject timing

    text: "Subtitles"
    focusPolicy: Qt.TabFocus
    icon.source: Symbols.source("text.bubble")
    icon.color: palette.buttonText
    onClicked: menu.open()
    FocusRing { shown: button.visualFocus }

    FittingMenu {
        id: menu
        objectName: "subtitles-menu"
        y: button.height
        MenuItem {
            objectName: "fix-timing-item"
            text: "Fix Timing"
            onTriggered: button.timing.fixTiming()
        }
        MenuItem {
            objectName: "shift-times-item"
            text: "Shift Times or Frame Rate..."
            onTriggered: sheet.open()
        }
    }

    ThemedPopup {
        id: sheet
        objectName: "subtitle-timing-sheet"
        parent: Overlay.overlay
        anchors.centerIn: parent
        padding: 20

        ColumnLayout {
            spacing: 10
            Label { text: "Shift Times"; font.bold: true }
            RowLayout {
                spacing: 8
                Label { text: "By (milliseconds, negative for earlier)" }
                AppTextField {
                    id: shiftField
                    objectName: "shift-field"
                    label: "Shift by milliseconds"
                    Layout.preferredWidth: 110
                    text: "0"
                    validator: IntValidator { bottom: -360000000; top: 360000000 }
                }
            }
            RowLayout {
                spacing: 8
                AppButton {
                    objectName: "shift-all"
                    text: "Shift Every Time"
                    onClicked: { button.timing.shift(Number(shiftField.text), false); sheet.close() }
                }
                AppButton {
                    objectName: "shift-from-current"
                    text: "Shift From Current Segment"
                    onClicked: { button.timing.shift(Number(shiftField.text), true); sheet.close() }
                }
            }
            Label { text: "Change Frame Rate"; font.bold: true; Layout.topMargin: 8 }
            RowLayout {
                spacing: 8
                Label { text: "From" }
                AppComboBox {
                    id: fromRate
                    objectName: "from-rate"
                    model: button.timing ? button.timing.frameRates : []
                    currentIndex: 0
                    Accessible.name: "From frame rate"
                }
                Label { text: "to" }
                AppComboBox {
                    id: toRate
                    objectName: "to-rate"
                    model: button.timing ? button.timing.frameRates : []
                    currentIndex: 2
                    Accessible.name: "To frame rate"
                }
                AppButton {
                    objectName: "change-rate"
                    text: "Change"
                    onClicked: {
                        button.timing.changeFrameRate(Number(fromRate.currentText), Number(toRate.currentText))
                        sheet.close()
                    }
                }
            }
            AppButton {
                Layout.alignment: Qt.AlignRight
                text: "Cancel"
                onClicked: sheet.close()
            }
        }
    }
}
