import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Scrivora.Ui 1.0
import "../common"

// The reflow sheet of one job: the limit by characters or words per line. "Reflow" (Return) starts
// the reflow and closes; "Cancel" (Escape) closes without a change. The presenter closes it on
// closeRequested.
Pane {
    id: sheet
    objectName: "reflow-settings-sheet"

    property QtObject jobVM
    readonly property QtObject sheetVM: services.reflowVM ? services.makeReflowSheetVM(sheet) : null
    signal closeRequested()

    // Wider as the desktop's text grows, and as tall as its content needs.
    implicitWidth: Math.round(500 * (1 + (Theme.textScale - 1) / 2))
    implicitHeight: Math.max(330, content.implicitHeight)
    padding: 0
    focus: true

    JobSidePanelVM { id: services; jobVM: sheet.jobVM }

    Connections {
        target: sheet.sheetVM
        function onCloseRequested() { sheet.closeRequested() }
    }

    Keys.onReturnPressed: if (sheetVM) sheetVM.confirm()
    Keys.onEnterPressed: if (sheetVM) sheetVM.confirm()
    Keys.onEscapePressed: if (sheetVM) sheetVM.cancel()

    ColumnLayout {
        id: content
        anchors.fill: parent
        spacing: 0

        Pane {
            Layout.fillWidth: true
            background: Rectangle { color: Qt.alpha(Theme.neutral, 0.12) }
            Label {
                text: "Subtitle Reflow Settings"
                font.pointSize: Qt.application.font.pointSize + 5
                font.weight: Font.DemiBold
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.margins: 12
            spacing: 20

            ColumnLayout {
                Layout.fillWidth: true
                InfoNote {
                    Layout.fillWidth: true
                    text: "Configure how subtitles should be reflowed to improve readability."
                }
                Label {
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                    color: Theme.destructive
                    text: "\u26A0 Warning: Reflowing will overwrite all existing subtitle changes."
                }
                Label {
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                    color: Theme.warning
                    text: "\u26A0 " + (sheet.sheetVM ? sheet.sheetVM.engineNote : "")
                }
            }

            SegmentedControl {
                namePrefix: "reflow-mode-"
                options: sheet.sheetVM ? sheet.sheetVM.modeNames.map((name, index) => ({ value: String(index), label: name })) : []
                value: sheet.sheetVM ? String(sheet.sheetVM.modeIndex) : ""
                onPicked: (value) => sheet.sheetVM.modeIndex = Number(value)
            }

            ColumnLayout {
                spacing: 8
                RowLayout {
                    Layout.preferredWidth: 400
                    Label { objectName: "reflow-caption"; text: sheet.sheetVM ? sheet.sheetVM.caption : ""; font.bold: true }
                    Item { Layout.fillWidth: true }
                    Label {
                        objectName: "reflow-limit"
                        Layout.minimumWidth: 30
                        horizontalAlignment: Text.AlignRight
                        text: sheet.sheetVM ? sheet.sheetVM.limit : ""
                        font.bold: true
                        color: palette.highlight
                    }
                }
                AppSlider {
                    objectName: "reflow-slider"
                    Layout.preferredWidth: 400
                    focusPolicy: Qt.NoFocus
                    from: sheet.sheetVM ? sheet.sheetVM.sliderFrom : 0
                    to: sheet.sheetVM ? sheet.sheetVM.sliderTo : 1
                    stepSize: 1
                    value: sheet.sheetVM ? sheet.sheetVM.limit : 0
                    onMoved: sheet.sheetVM.setLimit(value)
                }
                Label {
                    objectName: "reflow-hint"
                    text: sheet.sheetVM ? sheet.sheetVM.hint : ""
                    color: palette.placeholderText
                    font.pointSize: Qt.application.font.pointSize - 2
                }
            }

            RowLayout {
                Layout.fillWidth: true
                Item { Layout.fillWidth: true }
                AppButton {
                    objectName: "reflow-cancel"
                    text: "Cancel"
                    focusPolicy: Qt.NoFocus
                    onClicked: sheet.sheetVM.cancel()
                }
                AppButton {
                    objectName: "reflow-confirm"
                    text: "Reflow"
                    focusPolicy: Qt.NoFocus
                    highlighted: true
                    enabled: sheet.sheetVM !== null && sheet.sheetVM.canReflow
                    onClicked: sheet.sheetVM.confirm()
                }
            }
        }
    }
}
