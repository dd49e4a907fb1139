import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Scrivora.Ui 1.0
import "../common"

// One segment of the transcript table: speaker, times, text and translation, each edited in place.
// A click on the row outside its controls ends the row's editing; a secondary click opens the menu.
Item {
    id: row

    required property int index
    required property QtObject segment
    required property string markedText
    required property string text
    required property string translation
    required property string markedTranslation
    required property string timeLabel
    required property string speakerName
    required property color speakerColor
    required property bool hasSpeaker
    required property string rowTint
    required property bool isCurrent
    required property string charactersPerSecond
    required property string brokenRules

    property QtObject job
    property QtObject segmentModel
    property QtObject session
    // The widest speaker name of the job as drawn, from the table.
    property real speakerNamesWidth
    // The row the keyboard is on, ringed while the table has the focus.
    property bool keyboardCurrent: false
    // Bottom of the separator line, for the table's scroll band.
    readonly property real separatorY: separator.y + separator.height / 2
    readonly property bool edited: session && session.segment === segment
    readonly property int fontPoints: job ? job.fontSize : 14

    signal contextMenuRequested(QtObject segment)
    signal timestampEditRequested(QtObject segment)

    width: ListView.view ? ListView.view.width : implicitWidth
    implicitHeight: background.height + separator.height
    Accessible.role: Accessible.ListItem
    // A screen reader reads a focused row by its name: the row's texts, in the order they are shown.
    Accessible.name: [row.timeLabel, row.hasSpeaker ? row.speakerName : "", row.text, row.translation]
        .filter(part => part.length > 0).join(", ")
    Accessible.description: row.brokenRules
    // The list gives its current row the focus, which a screen reader follows and reads; the keys the row
    // leaves go on to the list. The current row is the one Tab gives the focus to.
    Accessible.focusable: ListView.isCurrentItem

    Rectangle {
        id: background
        objectName: "row-background"
        width: parent.width
        height: content.implicitHeight + 16
        radius: 8
        color: row.rowTint === "current" ? Theme.currentRowFill
             : row.rowTint === "editing" ? Theme.editingRowFill
             : row.rowTint === "favorite" ? Theme.favouriteFill
             : "transparent"

        // An open editor shows its own border.
        FocusRing {
            shown: row.keyboardCurrent && !row.edited
            gap: -2
        }

        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.LeftButton | Qt.RightButton
            onClicked: (mouse) => {
                if (mouse.button === Qt.RightButton)
                    row.contextMenuRequested(row.segment)
                else
                    row.session.endRowEditing(row.segment)
            }
        }

        RowLayout {
            id: content
            x: 8
            y: 8
            width: parent.width - 16
            spacing: 12

            Loader {
                objectName: "speaker-control"
                visible: row.job && row.job.showSpeakers
                active: visible
                Layout.alignment: Qt.AlignTop
                // As wide as the widest name (within reason), and the menu as wide as it needs while it shows.
                Layout.preferredWidth: Math.max(row.segmentModel ? row.segmentModel.speakerControlWidth : 60,
                                                Math.min(row.speakerNamesWidth, 200),
                                                item && item.objectName === "speaker-menu" ? item.implicitWidth : 0)
                sourceComponent: row.edited && row.session.isEditingSpeaker ? speakerMenu : speakerButton
            }

            Loader {
                objectName: "time-control"
                visible: row.job && row.job.showTimestamps
                active: visible
                Layout.alignment: Qt.AlignTop
                // The editor shows hundredths even when the times do not, so its column widens for it.
                Layout.preferredWidth: Math.max(row.segmentModel ? row.segmentModel.timeControlWidth : 130,
                                                item ? item.implicitWidth : 0)
                sourceComponent: row.edited && row.session.isEditingTimestamp
                                 && row.session.timestampEditorUrl.toString().length > 0 ? timeEditor : timeButton
            }

            // The reading speed beside the times, in the warning colour while the cue breaks a subtitle rule,
            // which the tooltip names.
            Text {
                objectName: "cps-label"
                visible: row.job && row.job.showTimestamps
                Layout.alignment: Qt.AlignTop
                text: row.charactersPerSecond
                color: row.brokenRules.length > 0 ? Theme.warning : Theme.secondaryText
                font.family: "monospace"
                font.pointSize: 12 * Theme.textScale
                HoverHandler { id: cpsHover }
                ToolTip.visible: cpsHover.hovered && row.brokenRules.length > 0
                ToolTip.text: row.brokenRules
                ToolTip.delay: 300
            }

            // A plain column, so each text wraps at the width it is given and is as tall as that makes it.
            Item {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                Layout.preferredHeight: texts.implicitHeight
                implicitHeight: texts.implicitHeight

                Column {
                    id: texts
                    width: parent.width
                    spacing: 4

                    Text {
                        objectName: "text-label"
                        readonly property bool empty: row.text.length === 0
                        visible: !(row.edited && row.session.isEditingText)
                        width: parent.width
                        text: empty ? "Add text..." : row.markedText
                        textFormat: empty ? Text.PlainText : Text.RichText
                        wrapMode: Text.Wrap
                        font.pointSize: row.fontPoints * Theme.textScale
                        font.bold: !empty && row.isCurrent
                        color: empty ? palette.placeholderText : (row.isCurrent ? palette.link : palette.windowText)
                        MouseArea {
                            anchors.fill: parent
                            onClicked: row.session.startTextEdit(row.segment)
                        }
                    }
                    Loader {
                        objectName: "text-part"
                        active: row.edited && row.session.isEditingText
                        visible: active
                        width: parent.width
                        sourceComponent: textField
                        // Closing, it lets go of the keyboard its field had, which then goes back to the list
                        // instead of staying with this empty holder, where no key acts.
                        onActiveChanged: if (!active) focus = false
                    }
                    Text {
                        objectName: "translation-label"
                        readonly property bool empty: row.translation.length === 0
                        visible: row.job && row.job.translationShown && !(row.edited && row.session.isEditingTranslation)
                        width: parent.width
                        text: empty ? "Add translation..." : row.markedTranslation
                        textFormat: empty ? Text.PlainText : Text.RichText
                        wrapMode: Text.Wrap
                        font.pointSize: row.fontPoints * Theme.textScale
                        font.italic: true
                        color: empty ? palette.placeholderText : Theme.secondaryText
                        MouseArea {
                            anchors.fill: parent
                            onClicked: row.session.startTranslationEdit(row.segment)
                        }
                    }
                    Loader {
                        objectName: "translation-part"
                        active: row.job && row.job.translationShown && row.edited && row.session.isEditingTranslation
                        visible: active
                        width: parent.width
                        sourceComponent: translationField
                        onActiveChanged: if (!active) focus = false
                    }
                }
            }
        }
    }

    Rectangle {
        id: separator
        x: 8
        y: background.height
        width: parent.width - 16
        height: 1
        color: Qt.alpha(Theme.neutral, 0.3)
    }

    Component {
        id: speakerButton
        Text {
            objectName: "speaker-button"
            text: row.speakerName
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: row.hasSpeaker ? Theme.speakerText(row.speakerColor) : palette.windowText
            font.pointSize: 13 * Theme.textScale
            MouseArea {
                anchors.fill: parent
                onClicked: row.session.startSpeakerEdit(row.segment)
            }
        }
    }

    Component {
        id: speakerMenu
        AppComboBox {
            objectName: "speaker-menu"
            readonly property var choices: row.session.speakerChoices(row.segment)
            model: choices
            textRole: "name"
            valueRole: "value"
            Component.onCompleted: {
                currentIndex = indexOfValue(row.session.speakerSelection(row.segment))
                popup.open()
            }
            onActivated: (chosen) => row.session.chooseSpeaker(row.segment, valueAt(chosen))
            delegate: ItemDelegate {
                required property var modelData
                required property int index
                width: ListView.view ? ListView.view.width : implicitWidth
                contentItem: RowLayout {
                    spacing: 6
                    Rectangle {
                        visible: index > 0
                        width: 10
                        height: 10
                        radius: 5
                        color: visible ? modelData.color : "transparent"
                    }
                    Text {
                        text: modelData.name
                        textFormat: Text.PlainText
                        color: index === 0 ? Theme.secondaryText : palette.windowText
                    }
                }
            }
        }
    }

    Component {
        id: timeButton
        Text {
            objectName: "time-button"
            text: row.timeLabel
            color: Theme.secondaryText
            font.family: "monospace"
            font.pointSize: 12 * Theme.textScale
            MouseArea {
                anchors.fill: parent
                onClicked: {
                    row.session.startTimestampEdit(row.segment)
                    row.timestampEditRequested(row.segment)
                }
            }
        }
    }

    Component {
        id: timeEditor
        Loader {
            objectName: "time-editor"
            source: row.session.timestampEditorUrl
            onLoaded: {
                item.startTime = Qt.binding(() => row.session.localStartTime)
                item.endTime = Qt.binding(() => row.session.localEndTime)
                item.minStart = Qt.binding(() => row.session.minStart)
                item.maxEnd = Qt.binding(() => row.session.maxEnd)
                item.startEdited.connect((value) => row.session.localStartTime = value)
                item.endEdited.connect((value) => row.session.localEndTime = value)
            }
        }
    }

    Component {
        id: textField
        EditorField {
            objectName: "text-field"
            Accessible.name: "Segment Text"
            points: row.fontPoints
            initialText: row.session.localText
            onEdited: (value) => row.session.localText = value
            onFinished: if (row.edited) row.session.finishText()
        }
    }

    Component {
        id: translationField
        EditorField {
            objectName: "translation-field"
            Accessible.name: "Segment Translation"
            points: row.fontPoints
            initialText: row.session.localTranslation
            onEdited: (value) => row.session.localTranslation = value
            onFinished: if (row.edited) row.session.finishTranslation()
        }
    }

    // A field that grows with its lines, takes the keyboard when shown and reports Return and focus loss.
    component EditorField: TextArea {
        id: field
        property string initialText
        property int points: 14
        signal edited(string value)
        signal finished()
        property bool done: false

        function finish() {
            if (done)
                return
            done = true
            finished()
        }

        // Which segment is edited: its times.
        Accessible.description: row.timeLabel
        text: initialText
        wrapMode: TextEdit.Wrap
        font.pointSize: points * Theme.textScale
        padding: 4
        background: Rectangle {
            radius: 8
            color: palette.base
            border.width: 2
            border.color: palette.highlight
        }
        Layout.minimumHeight: 20
        Component.onCompleted: forceActiveFocus()
        onTextChanged: if (activeFocus) edited(text)
        onActiveFocusChanged: if (!activeFocus) finish()
        Keys.onReturnPressed: (event) => finish()
        Keys.onEnterPressed: (event) => finish()
    }
}
