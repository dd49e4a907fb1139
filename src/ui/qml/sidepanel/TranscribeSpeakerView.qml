import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Scrivora.Ui 1.0
import "../common/Symbols.js" as Symbols
import "../common"

// The Speakers tab: the job's speaker switch, a row per speaker (name, preset, selection, colour,
// delete, segment count), and diarisation, adding and merging.
ScrollView {
    id: view
    objectName: "speaker-tab"

    property QtObject panelVM
    readonly property QtObject tabVM: panelVM ? panelVM.makeTabVM(1, view) : null
    readonly property QtObject job: tabVM ? tabVM.job : null
    readonly property QtObject diarization: tabVM ? tabVM.diarizationVM : null
    readonly property bool busy: diarization !== null && diarization.isProcessing

    contentWidth: availableWidth

    ColumnLayout {
        x: 42
        y: 12
        width: view.availableWidth - 54
        spacing: 8

        RowLayout {
            Label { text: "Show Speakers:"; font.bold: true }
            AppSwitch {
                objectName: "speaker-show"
                Accessible.name: "Show Speakers"
                Layout.preferredWidth: 50
                checked: view.job ? view.job.showSpeakers : false
                onToggled: view.tabVM.setShowSpeakers(checked)
            }
            Item { Layout.fillWidth: true }
        }

        ColumnLayout {
            visible: view.job !== null && view.job.showSpeakers
            Layout.fillWidth: true
            spacing: 8

            AppSwitch {
                objectName: "speaker-select-all"
                visible: speakerRows.count > 0
                text: "Select All"
                checked: view.tabVM ? view.tabVM.allSelected : false
                onToggled: view.tabVM.allSelected = checked
            }

            Repeater {
                id: speakerRows
                model: view.tabVM ? view.tabVM.speakers : null
                RowLayout {
                    objectName: "speaker-row-" + index
                    spacing: 6
                    AppTextField {
                        objectName: "speaker-name"
                        Accessible.name: "Speaker Name"
                        // Gives way to the controls beside it when large text leaves the row no room.
                        Layout.fillWidth: true
                        Layout.minimumWidth: 100
                        Layout.maximumWidth: 180
                        Layout.preferredWidth: 180
                        text: model.name
                        onTextEdited: view.tabVM.setName(index, text)
                        onEditingFinished: view.tabVM.finishName()
                    }
                    RoundButton {
                        objectName: "speaker-presets"
                        Accessible.name: "Presets for " + model.name
                        implicitWidth: 25
                        implicitHeight: 25
                        flat: true
                        icon.source: Symbols.source("person.2.fill")
                        icon.color: palette.buttonText
                        onClicked: presetMenu.open()
                        FittingMenu {
                            id: presetMenu
                            Repeater {
                                model: view.tabVM ? view.tabVM.presetNames : []
                                MenuItem {
                                    text: modelData
                                    onTriggered: view.tabVM.applyPreset(speakerRow.rowIndex, index)
                                }
                            }
                        }
                    }
                    AppCheckBox {
                        objectName: "speaker-selected"
                        Accessible.name: "Select " + model.name
                        Layout.preferredWidth: 30
                        checked: model.selected
                        onToggled: view.tabVM.setSelected(index, checked)
                    }
                    // A swatch that opens the colour chooser, from the keyboard too.
                    AbstractButton {
                        id: swatch
                        objectName: "speaker-color"
                        Layout.preferredWidth: 40
                        Layout.preferredHeight: 20
                        focusPolicy: Qt.StrongFocus
                        Accessible.role: Accessible.Button
                        Accessible.name: "Colour of " + model.name
                        Accessible.onPressAction: colorDialog.open()
                        onClicked: colorDialog.open()
                        background: Rectangle {
                            radius: 4
                            color: model.speakerColor
                            border.color: palette.mid
                            FocusRing { shown: swatch.visualFocus }
                        }
                        ColorDialog {
                            id: colorDialog
                            selectedColor: model.speakerColor
                            onAccepted: view.tabVM.setColor(speakerRow.rowIndex, selectedColor)
                        }
                    }
                    AppToolButton {
                        objectName: "speaker-delete"
                        text: "Delete " + model.name
                        symbol: "minus.circle"
                        kind: "destructive"
                        onClicked: view.tabVM.deleteSpeaker(index)
                    }
                    Label {
                        objectName: "speaker-count"
                        text: "(" + model.segmentCount + ")"
                        color: Theme.secondaryText
                        font.pointSize: Qt.application.font.pointSize - 2
                    }
                    id: speakerRow
                    readonly property int rowIndex: index
                }
            }

            // The buttons wrap onto a second line when large text leaves no room for them side by side.
            Flow {
                Layout.fillWidth: true
                spacing: 6
                AppButton {
                    objectName: "speaker-diarize"
                    text: (view.busy ? "\u275A\u275A " : "\u25B6 ") + "Start Diarisating"
                    enabled: view.tabVM !== null && view.tabVM.canStartDiarization
                    onClicked: view.tabVM.startDiarization()
                }
                AppButton {
                    objectName: "speaker-add"
                    text: "+ Add Speaker"
                    enabled: !view.busy
                    onClicked: view.tabVM.addSpeaker()
                }
                AppButton {
                    objectName: "speaker-merge"
                    text: "Merge"
                    enabled: view.tabVM !== null && view.tabVM.canMerge
                    onClicked: mergeDialog.open()
                }
            }

            ColumnLayout {
                visible: view.busy
                ProgressLine {
                    Layout.preferredWidth: 300
                    from: 0
                    to: 1
                    value: view.diarization ? view.diarization.diarizatingProgress : 0
                }
                Label {
                    text: view.diarization ? view.diarization.diarizatingProgressLabel : ""
                    color: Theme.secondaryText
                }
            }

            Label {
                objectName: "speaker-error"
                Layout.fillWidth: true
                visible: text !== ""
                text: view.tabVM ? view.tabVM.errorText : ""
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                color: Theme.destructive
            }

            InfoNote {
                Layout.topMargin: 10
                Layout.fillWidth: true
                text: "Some diarisation speakers may have no matching transcription segments due to unclear speech, noise, or overlapping voices."
            }
        }
    }

    Dialog {
        id: mergeDialog
        objectName: "speaker-merge-dialog"
        anchors.centerIn: parent
        modal: true
        title: "Merge Speakers"
        Label {
            width: 300
            wrapMode: Text.WordWrap
            text: "This will merge all selected speakers into the first selected and delete the others. This action cannot be undone."
        }
        footer: DialogButtonBox {
            AppButton {
                text: "Merge"
                kind: "destructive"
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
            AppButton {
                text: "Cancel"
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
        }
        onAccepted: view.tabVM.mergeSelectedSpeakers()
    }
}
