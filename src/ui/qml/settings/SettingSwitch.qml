import QtQuick
import QtQuick.Controls

// A settings switch at 0.8 scale; the owner keeps the state: checked shows it, toggled asks for a change.
Switch {
    padding: 0
    scale: 0.8
    // Faded when off limits, so it does not read as a switch that is merely off.
    opacity: enabled ? 1 : 0.4
}
