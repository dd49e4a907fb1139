import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Scrivora.Ui 1.0
import "../common"

// The Translate tab: engine, target language, the translation switch, and "Translate" or the progress
// of a running translation with "Cancel".
ScrollView {
    id: view
    objectName: "translate-tab"

    property QtObject panelVM
    readonly property QtObject tabVM: panelVM ? panelVM.makeTabVM(2, view) : null

    contentWidth: availableWidth

    // Captions take their text's width (the column takes the widest), so the engine row fits a narrow panel.
    // Each is centred on the first line of its control, which is a control's height; in one column (large
    // text) each stands above its control.
    component Caption: Label {
        readonly property bool beside: parent && parent.columns === 2
        Layout.alignment: Qt.AlignTop
        Layout.minimumHeight: beside ? 28 : 0
        verticalAlignment: Text.AlignVCenter
        horizontalAlignment: beside ? Text.AlignRight : Text.AlignLeft
        font.bold: true
    }

    GridLayout {
        x: 12
        y: 12
        width: view.availableWidth - 24
        // Captions beside their controls, or above them once large text leaves no room for both.
        columns: width >= Math.round(420 * Theme.textScale) ? 2 : 1
        rowSpacing: 16
        columnSpacing: 8

        Caption { objectName: "translate-engine-caption"; text: "Translation Engine:" }
        ColumnLayout {
            Layout.fillWidth: true
            RowLayout {
                spacing: 0
                SegmentedControl {
                    objectName: "translate-engine"
                    namePrefix: "translate-engine-"
                    options: view.tabVM ? view.tabVM.engineNames.map((name, index) => ({ value: String(index), label: name })) : []
                    value: view.tabVM ? String(view.tabVM.engineIndex) : ""
                    onPicked: (value) => view.tabVM.engineIndex = Number(value)
                }
                // A link to the translation settings, from the keyboard too.
                AbstractButton {
                    id: settingsLink
                    objectName: "translate-settings-link"
                    Layout.leftMargin: 8
                    enabled: typeof globalContextVM !== "undefined"
                    // Out of the bus's focus list while disabled, as Qt 6.4 does not say so.
                    focusPolicy: enabled ? Qt.StrongFocus : Qt.NoFocus
                    Accessible.focusable: enabled
                    Accessible.role: Accessible.Link
                    Accessible.name: "Translation Settings"
                    Accessible.onPressAction: clicked()
                    text: "Settings"
                    contentItem: Label {
                        text: settingsLink.text
                        color: Theme.colors.link
                        font.underline: true
                        FocusRing { shown: settingsLink.visualFocus }
                    }
                    HoverHandler { cursorShape: Qt.PointingHandCursor }
                    onClicked: {
                        globalContextVM.initSettingsTabInSheet = "Translation"
                        globalContextVM.showSettingsSheetInSheet = true
                    }
                }
            }
            InfoNote {
                Layout.fillWidth: true
                text: view.tabVM ? view.tabVM.engineNote : ""
            }
        }

        Caption { objectName: "translate-target-caption"; text: "Target Language:" }
        AppComboBox {
            objectName: "translate-target"
            Accessible.name: "Target Language"
            Layout.maximumWidth: 180
            Layout.fillWidth: true
            model: view.tabVM ? view.tabVM.targetNames : []
            currentIndex: view.tabVM ? view.tabVM.targetIndex : -1
            displayText: currentIndex < 0 ? "" : currentText
            onActivated: index => view.tabVM.targetIndex = index
        }

        Caption { objectName: "translate-show-caption"; text: "Show Translation:" }
        AppSwitch {
            objectName: "translate-show"
            Accessible.name: "Show Translation"
            Layout.preferredWidth: 50
            checked: view.tabVM ? view.tabVM.showTranslate : false
            onToggled: view.tabVM.showTranslate = checked
        }

        RowLayout {
            Layout.columnSpan: parent.columns
            Layout.fillWidth: true
            Item { Layout.fillWidth: true }
            ProgressLine {
                objectName: "translate-progress"
                visible: view.tabVM !== null && view.tabVM.isTranslating
                Layout.preferredWidth: 200
                from: 0
                to: 1
                value: view.tabVM ? view.tabVM.progress : 0
            }
            Label {
                objectName: "translate-progress-text"
                visible: view.tabVM !== null && view.tabVM.isTranslating
                text: view.tabVM ? view.tabVM.progressText : ""
                color: palette.placeholderText
            }
            AppButton {
                objectName: "translate-cancel"
                visible: view.tabVM !== null && view.tabVM.isTranslating
                text: "Cancel"
                onClicked: view.tabVM.cancel()
            }
            AppButton {
                objectName: "translate-start"
                visible: view.tabVM !== null && !view.tabVM.isTranslating
                text: "Translate"
                highlighted: true
                enabled: view.tabVM !== null && view.tabVM.canTranslate
                onClicked: view.tabVM.translate()
            }
        }
        Label {
            objectName: "translate-error"
            Layout.columnSpan: parent.columns
            Layout.fillWidth: true
            visible: text.length > 0 && view.tabVM !== null && !view.tabVM.isTranslating
            text: view.tabVM ? view.tabVM.errorText : ""
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            color: Theme.destructive
        }
    }
}
