import QtQuick

// The status colours by name, as the view models give them.
QtObject {
    function color(name) {
        switch (name) {
        case "orange": return "#f29d38"
        case "yellow": return "#d9b300"
        case "red": return "#e5484d"
        case "green": return "#30a46c"
        default: return "#8e8e93"
        }
    }
}
