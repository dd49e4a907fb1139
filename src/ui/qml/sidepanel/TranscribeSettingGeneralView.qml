import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Scrivora.Ui 1.0
import "../common"

// The Settings tab: the job's name and display options; every control writes the job at once.
ScrollView {
    id: view
    objectName: "general-tab"

    property QtObject panelVM
    readonly property QtObject tabVM: panelVM ? panelVM.makeTabVM(0, view) : null
    readonly property QtObject job: tabVM ? tabVM.job : null

    contentWidth: availableWidth

    // Beside its control in a grid of two columns, else above it.
    component Caption: Label {
        readonly property bool beside: parent && parent.columns === 2
        Layout.preferredWidth: beside ? Math.round(150 * Theme.textScale) : -1
        horizontalAlignment: beside ? Text.AlignRight : Text.AlignLeft
        font.bold: true
    }
    component SmallSwitch: AppSwitch {
        Layout.preferredWidth: 50
    }

    GridLayout {
        x: 12
        y: 12
        width: view.availableWidth - 24
        // Captions stand beside their controls, or above them once large text leaves no room for both.
        columns: width >= Math.round(370 * Theme.textScale) ? 2 : 1
        rowSpacing: 16
        columnSpacing: 8

        // Across both columns: a recording's name, date and time included, is longer than the other controls.
        RowLayout {
            Layout.columnSpan: parent.columns
            Layout.fillWidth: true
            spacing: 8
            Caption { text: "Name:"; Layout.preferredWidth: implicitWidth }
            AppTextField {
                objectName: "general-name"
                Layout.fillWidth: true
                placeholderText: "Name..."
                text: view.job ? view.job.title : ""
                onTextEdited: view.job.title = text
            }
        }

        Caption { text: "Display Mode:" }
        SegmentedControl {
            objectName: "general-display-mode"
            readonly property var modes: ["Segments", "Text"]
            namePrefix: "general-display-mode-"
            options: modes
            value: view.tabVM ? modes[view.tabVM.displayModeIndex] || "" : ""
            onPicked: (value) => view.tabVM.displayModeIndex = modes.indexOf(value)
        }

        Caption { text: "Font Size:" }
        AppSlider {
            objectName: "general-font-size"
            Accessible.name: "Font Size"
            Layout.maximumWidth: 250
            Layout.fillWidth: true
            from: 12
            to: 19
            stepSize: 1
            snapMode: Slider.SnapAlways
            value: view.tabVM ? view.tabVM.fontSize : 14
            onMoved: view.tabVM.fontSize = value
        }

        Caption { text: "Show Timestamps:" }
        RowLayout {
            SmallSwitch {
                objectName: "general-timestamps"
                Accessible.name: "Show Timestamps"
                checked: view.job ? view.job.showTimestamps : false
                onToggled: view.job.showTimestamps = checked
            }
            Label { text: "Millisecond:"; Layout.preferredWidth: Math.round(100 * Theme.textScale); horizontalAlignment: Text.AlignRight }
            SmallSwitch {
                objectName: "general-milliseconds"
                Accessible.name: "Millisecond"
                enabled: view.job ? view.job.showTimestamps : false
                checked: view.job ? view.job.showMilliseconds : false
                onToggled: view.job.showMilliseconds = checked
            }
            Item { Layout.fillWidth: true }
        }

        Caption { text: "Show Subtitles:" }
        RowLayout {
            SmallSwitch {
                objectName: "general-subtitles"
                Accessible.name: "Show Subtitles"
                checked: view.job ? view.job.showVideoSubtitle : false
                onToggled: view.job.showVideoSubtitle = checked
            }
            Label { text: "Auto-scroll:"; Layout.preferredWidth: Math.round(100 * Theme.textScale); horizontalAlignment: Text.AlignRight }
            SmallSwitch {
                objectName: "general-auto-scroll"
                Accessible.name: "Auto-scroll"
                enabled: view.job ? view.job.showVideoSubtitle : false
                checked: view.job ? view.job.autoScroll : false
                onToggled: view.job.autoScroll = checked
            }
            Item { Layout.fillWidth: true }
        }

        Caption { text: "Show favorite only:" }
        RowLayout {
            SmallSwitch {
                objectName: "general-favorites"
                Accessible.name: "Show favorite only"
                checked: view.job ? view.job.showFavOnly : false
                onToggled: view.job.showFavOnly = checked
            }
            Item { Layout.fillWidth: true }
        }
    }
}
