import QtQuick
import Scrivora.Ui 1.0

// The status colours by name, as the view models give them.
QtObject {
    function color(name) {
        switch (name) {
        case "orange": return Theme.warning
        case "yellow": return Theme.caution
        case "red": return Theme.destructive
        case "green": return Theme.success
        default: return Theme.secondaryText
        }
    }
}
