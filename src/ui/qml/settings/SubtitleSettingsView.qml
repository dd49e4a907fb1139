import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Scrivora.Ui 1.0
import "../common"

// Subtitles: the rules the job page marks cues by, and that Fix Timing and the subtitle exports follow.
SettingsPage {
    id: view
    objectName: "subtitle-settings"
    required property QtObject page
    title: "Subtitle Settings"

    // One number field of a rule: the page keeps the value within its range and the field shows what it kept.
    component RuleField: AppTextField {
        property real value
        property int decimals: 0
        signal entered(real value)
        Layout.preferredWidth: 90
        horizontalAlignment: TextInput.AlignRight
        text: decimals > 0 ? value.toFixed(decimals) : String(value)
        inputMethodHints: Qt.ImhFormattedNumbersOnly
        validator: RegularExpressionValidator { regularExpression: /\d{0,4}([.,]\d{0,2})?/ }
        onEditingFinished: {
            const number = Number(text.replace(",", "."))
            if (text.length > 0 && !isNaN(number))
                entered(number)
            text = Qt.binding(() => decimals > 0 ? value.toFixed(decimals) : String(value))
        }
    }

    SettingRow {
        Layout.fillWidth: true
        title: "Characters per Line"
        description: "The longest line of a cue, 20 to 120 characters; scrivora-cli --max-line-length sets it for one run."
        RuleField { objectName: "line-length-field"; value: view.page.maxLineLength; onEntered: (v) => view.page.maxLineLength = v }
    }
    SettingsDivider {}
    SettingRow {
        Layout.fillWidth: true
        title: "Lines per Cue"
        description: "How many lines a cue may show at once, 1 to 4."
        RuleField { objectName: "lines-field"; value: view.page.maxLines; onEntered: (v) => view.page.maxLines = v }
    }
    SettingsDivider {}
    SettingRow {
        Layout.fillWidth: true
        title: "Characters per Second"
        description: "The fastest reading speed, 5 to 40. Cues over it are marked on the transcript."
        RuleField { objectName: "cps-field"; decimals: 1; value: view.page.maxCharactersPerSecond; onEntered: (v) => view.page.maxCharactersPerSecond = v }
    }
    SettingsDivider {}
    SettingRow {
        Layout.fillWidth: true
        title: "Shortest Cue (seconds)"
        description: "A cue shown for less time than this is hard to read."
        RuleField { objectName: "min-duration-field"; decimals: 2; value: view.page.minDuration; onEntered: (v) => view.page.minDuration = v }
    }
    SettingsDivider {}
    SettingRow {
        Layout.fillWidth: true
        title: "Longest Cue (seconds)"
        description: "A cue longer than this is split by Fix Timing."
        RuleField { objectName: "max-duration-field"; decimals: 2; value: view.page.maxDuration; onEntered: (v) => view.page.maxDuration = v }
    }
    SettingsDivider {}
    SettingRow {
        Layout.fillWidth: true
        title: "Gap Between Cues (milliseconds)"
        description: "The least time between one cue's end and the next one's start."
        RuleField { objectName: "gap-field"; value: view.page.minGapMs; onEntered: (v) => view.page.minGapMs = v }
    }
    AppButton {
        objectName: "restore-subtitle-defaults"
        Layout.topMargin: 10
        text: "Restore Defaults"
        onClicked: view.page.restoreDefaults()
    }
}
