import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Scrivora.Ui 1.0

// The waveform over the running time; the time turns red while recording.
ColumnLayout {
    id: block
    property QtObject sheetVM
    spacing: 16
    // The meter keeps its height: squeezed, its bars would shrink to dots while recording.
    Layout.preferredHeight: 140
    Layout.minimumHeight: 140
    Layout.maximumHeight: 140
    Layout.fillWidth: true

    WaveformView {
        objectName: "recording-waveform"
        sheetVM: block.sheetVM
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.leftMargin: 20
        Layout.rightMargin: 35
    }
    Label {
        objectName: "recording-timer"
        Layout.alignment: Qt.AlignHCenter
        text: block.sheetVM.timerText
        font.pixelSize: Math.round(36 * Theme.textScale)
        font.weight: Font.Medium
        font.family: "monospace"
        color: block.sheetVM.isRecording ? Theme.recording : palette.windowText
        Behavior on color { ColorAnimation { duration: 300; easing.type: Easing.InOutQuad } }
    }
}
