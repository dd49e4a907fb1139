import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Scrivora.Ui 1.0
import "../common"
import "../common/Symbols.js" as Symbols

// The first-run sheet: a few speech models to download, with a way out at any time that stays in view
// below the scrolling list.
Pane {
    id: view
    objectName: "onboarding-view"
    required property var onboarding

    // Wider as the desktop's text grows, so the cards and their buttons keep to the sheet.
    implicitWidth: Math.round(800 * (1 + (Theme.textScale - 1) / 2))
    implicitHeight: 700
    padding: 0
    background: null

    Component.onCompleted: onboarding.selectInitialModel()
    // The keyboard starts on the way out, Skip or Start: Return takes it; Tab goes on to the models.
    readonly property Item firstFocus: onboarding.anyDownloaded ? startButton : skipButton

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Item { Layout.fillWidth: true }
            SheetCloseButton {
                objectName: "onboarding-close"
                Layout.topMargin: 20
                Layout.rightMargin: 20
                size: 24
                onClicked: view.onboarding.closeOnboarding()
            }
        }

        ScrollView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            ScrollBar.vertical.policy: ScrollBar.AsNeeded

            ColumnLayout {
                width: parent.width
                spacing: 36

                ColumnLayout {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 20
                    spacing: 12
                    Image {
                        Layout.alignment: Qt.AlignHCenter
                        source: "qrc:/qml/icons/scrivora.svg"
                        sourceSize: Qt.size(80, 80)
                    }
                    Label {
                        Layout.alignment: Qt.AlignHCenter
                        text: "Welcome to Scrivora"
                        font.pixelSize: Math.round(32 * Theme.textScale)
                        font.bold: true
                    }
                    Label {
                        Layout.alignment: Qt.AlignHCenter
                        objectName: "onboarding-welcome-hint"
                        Layout.maximumWidth: view.width - 40
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        text: view.onboarding.welcomeHint
                        font.pixelSize: Math.round(15 * Theme.textScale)
                        color: palette.placeholderText
                    }
                }

                ColumnLayout {
                    objectName: "onboarding-models"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.leftMargin: 60
                    Layout.rightMargin: 60
                    Layout.maximumWidth: Math.round(700 * (1 + (Theme.textScale - 1) / 2))
                    Layout.preferredWidth: Math.round(700 * (1 + (Theme.textScale - 1) / 2))
                    spacing: 12
                    Repeater {
                        model: view.onboarding.cards
                        delegate: OnboardingCardView {
                            required property var modelData
                            card: modelData
                            Layout.fillWidth: true
                            onDownloadClicked: view.onboarding.startModelDownload(modelData)
                            onCancelClicked: view.onboarding.cancelModelDownload(modelData)
                        }
                    }
                }
            }
        }

        ColumnLayout {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 12
            Layout.bottomMargin: 20
            spacing: 12
            AppButton {
                id: startButton
                objectName: "onboarding-start"
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: 300
                visible: view.onboarding.anyDownloaded
                highlighted: true
                text: "Start Using Scrivora"
                icon.source: Symbols.source("checkmark")
                font.weight: Font.DemiBold
                onClicked: view.onboarding.closeOnboarding()
            }
            AppButton {
                id: skipButton
                objectName: "onboarding-skip"
                Layout.alignment: Qt.AlignHCenter
                visible: !view.onboarding.anyDownloaded
                kind: "plain"
                text: "Skip for now"
                onClicked: view.onboarding.closeOnboarding()
            }
            ColumnLayout {
                Layout.alignment: Qt.AlignHCenter
                spacing: 4
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    text: "All models can be downloaded later in Settings → Models"
                    font.pixelSize: Math.round(12 * Theme.textScale)
                    color: palette.placeholderText
                }
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    text: "Downloads continue in the background if you close this dialog"
                    font.pixelSize: Math.round(12 * Theme.textScale)
                    color: palette.placeholderText
                }
            }
        }
    }
}
