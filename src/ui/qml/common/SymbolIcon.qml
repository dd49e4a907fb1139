import QtQuick

// A symbol named as in the catalogue, drawn with a glyph the default fonts carry.
Text {
    property string name
    property real size: 16

    readonly property var glyphs: ({
        "waveform": "\u223F",
        "video": "\u25A3",
        "video.fill": "\u25A3",
        "microphone.badge.ellipsis.fill": "\u25C9",
        "record.circle.fill": "\u25C9",
        "play.rectangle.fill": "\u25B6",
        "tray.full.fill": "\u25A4",
        "tray.and.arrow.down.fill": "\u21E9",
        "tray": "\u25AD",
        "questionmark.circle": "?",
        "square.grid.2x2": "\u229E",
        "gearshape.fill": "\u2699",
        "folder": "\u25AD",
        "folder.fill": "\u25AD",
        "document.fill": "\u25AF",
        "plus.circle.fill": "\u2295",
        "minus.circle.fill": "\u2296",
        "trash": "\u2715",
        "trash.fill": "\u2715",
        "moon.fill": "\u263E",
        "sun.max.fill": "\u2600",
        "person.2.fill": "\u263A",
        "square.and.arrow.up": "\u21E7",
        "square.and.arrow.up.fill": "\u21E7",
        "checkmark.circle.fill": "\u2713",
        "link": "\u2197",
        "text.bubble": "\u270E",
        "xmark": "\u2715",
        "xmark.circle.fill": "\u2297",
        "checkmark": "\u2713",
        "folder.badge.plus": "\u229E",
        "doc.fill": "\u25AF",
        "doc.badge.plus": "\u229E",
        "arrow.down.circle": "\u21E9",
        "exclamationmark.triangle": "\u26A0"
    })

    text: glyphs[name] !== undefined ? glyphs[name] : ""
    font.pixelSize: size
    color: palette.windowText
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
}
