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
        "brain.head.profile": "\u2738",
        "pencil.and.outline": "\u270E",
        "square.3.layers.3d.down.left": "\u25A7",
        "square.stack": "\u25A6",
        "cpu": "\u25A3",
        "person.3.fill": "\u263A",
        "translate": "\u21C4",
        "sparkles": "\u2726",
        "square.fill.text.grid.1x2": "\u25A4",
        "arrow.down.circle.fill": "\u21E9",
        "arrow.down.circle": "\u21E9",
        "exclamationmark.triangle.fill": "\u26A0",
        "info.circle": "\u24D8",
        "info.circle.fill": "\u24D8",
        "checkmark.circle": "\u2713",
        "minus.circle": "\u2296",
        "plus": "+",
        "chevron.right": "\u203A",
        "chevron.down": "\u2304"
    })

    text: glyphs[name] !== undefined ? glyphs[name] : ""
    font.pixelSize: size
    color: palette.windowText
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
}
