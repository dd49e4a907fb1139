import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../common"

// The note shown while recording: hiding the sheet keeps the recording going.
RowLayout {
    Layout.fillWidth: true
    spacing: 6
    SymbolIcon { name: "info.circle"; size: 14; color: palette.placeholderText; Layout.alignment: Qt.AlignTop }
    Label {
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        text: "The recording will be running in background if you hide the sheet."
        color: palette.placeholderText
    }
}
