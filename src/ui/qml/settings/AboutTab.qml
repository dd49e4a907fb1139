import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Scrivora.Ui 1.0
import "../shell"
import "../common"

// The About page: what the program is, its version, the instruction set its engines compute with,
// contact links, a check for updates by hand and the log viewer. Reads updaterVM, InstructionSet and
// logStoreVM; writes nothing.
Item {
    id: tab
    objectName: "about-tab"
    implicitWidth: 600
    implicitHeight: column.implicitHeight + 32

    component DetailLabel: Label {
        font.pointSize: Qt.application.font.pointSize - 1
        font.weight: Font.DemiBold
        color: palette.placeholderText
    }
    component LinkLabel: Label {
        property url target
        property bool styled: true
        font.pointSize: Qt.application.font.pointSize - 1
        font.underline: styled
        color: styled ? Theme.colors.link : palette.placeholderText
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: Qt.openUrlExternally(parent.target)
        }
    }

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 16
        spacing: 20

        Image {
            objectName: "about-icon"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 80
            Layout.preferredHeight: 80
            source: "../icons/scrivora.svg"
            sourceSize: Qt.size(160, 160)
            fillMode: Image.PreserveAspectFit
            visible: status === Image.Ready
        }

        Label {
            Layout.alignment: Qt.AlignHCenter
            text: "About Scrivora"
            font.pointSize: 17 * Theme.textScale
            font.weight: Font.DemiBold
        }

        Label {
            objectName: "about-description"
            Layout.fillWidth: true
            Layout.leftMargin: 50
            Layout.rightMargin: 50
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            textFormat: Text.PlainText
            text: "Scrivora is a powerful transcription, translation, and AI-assisted tool designed to help you manage and interact with your audio and video content efficiently."
        }

        Label {
            objectName: "about-model-credits"
            Layout.fillWidth: true
            Layout.leftMargin: 50
            Layout.rightMargin: 50
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            textFormat: Text.PlainText
            font.pointSize: Qt.application.font.pointSize - 1
            color: palette.placeholderText
            text: "Speaker diarisation uses models converted on this computer from their public releases: the WeSpeaker ResNet34-LM speaker embedding (pyannote/wespeaker-voxceleb-resnet34-LM) and the PLDA of pyannote speaker-diarization-community-1, both under CC BY 4.0, and pyannote segmentation-3.0 under the MIT licence."
        }

        GridLayout {
            Layout.alignment: Qt.AlignHCenter
            // Within the page: large text narrows the wrapping values instead of pushing them past its edge.
            Layout.maximumWidth: parent.width
            columns: 2
            rowSpacing: 8
            columnSpacing: 4

            DetailLabel { text: "Version:" }
            Label {
                objectName: "about-version"
                font.pointSize: Qt.application.font.pointSize - 1
                color: palette.placeholderText
                text: AboutLinks.versionLine(updaterVM.currentVersion, updaterVM.currentBuild)
            }
            DetailLabel {
                Layout.alignment: Qt.AlignLeft | Qt.AlignTop
                text: "Instruction set:"
            }
            Label {
                objectName: "about-instruction-set"
                Layout.fillWidth: true
                Layout.maximumWidth: 420
                wrapMode: Text.WordWrap
                textFormat: Text.PlainText
                font.pointSize: Qt.application.font.pointSize - 1
                color: InstructionSet.available ? palette.placeholderText : Theme.destructive
                text: InstructionSet.text
            }
            DetailLabel { text: "Website:" }
            LinkLabel {
                objectName: "about-website"
                text: AboutLinks.websiteText
                target: AboutLinks.websiteUrl
            }
            DetailLabel { text: "Reddit:" }
            LinkLabel {
                objectName: "about-forum"
                text: AboutLinks.forumText
                target: AboutLinks.forumUrl
            }
            DetailLabel { text: "Email:" }
            LinkLabel {
                objectName: "about-email"
                text: AboutLinks.emailText
                target: AboutLinks.emailUrl
                styled: false
            }
        }

        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 8

            BusyIndicator {
                objectName: "about-checking"
                visible: updaterVM.isChecking
                running: visible
                Layout.preferredWidth: 20
                Layout.preferredHeight: 20
            }
            AppButton {
                objectName: "about-check-updates"
                text: "Check for Updates"
                enabled: !updaterVM.isChecking
                onClicked: updaterVM.checkForUpdates()
            }
            AppButton {
                objectName: "about-show-log"
                text: "Show Log"
                onClicked: logSheet.open()
            }
        }
    }

    ThemedPopup {
        id: logSheet
        objectName: "about-log-sheet"
        title: "Log Viewer"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: parent ? Math.min(1000, parent.width - 40) : 1000
        height: parent ? Math.min(680, parent.height - 40) : 680
        padding: 0
        closePolicy: Popup.CloseOnEscape

        Loader {
            anchors.fill: parent
            active: logSheet.visible
            sourceComponent: AppLogView {
                onDismissRequested: logSheet.close()
            }
        }
    }
}
