import QtQuick
import QtQuick.Controls

// A settings switch at 0.8 scale; the owner keeps the state: checked shows it, toggled asks for a change.
Switch {
    padding: 0
    scale: 0.8
}
