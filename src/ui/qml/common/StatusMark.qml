import QtQuick

// A state drawn as a theme icon rather than a text glyph; `label` is what a screen reader says of it.
SymbolIcon {
    property string label
    Accessible.role: Accessible.Graphic
    Accessible.name: label
}
