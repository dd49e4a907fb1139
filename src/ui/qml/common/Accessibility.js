.pragma library

// The title of the settings row an item sits in, or "": the name a control without text of its own publishes.
function rowTitle(item) {
    for (let node = item.parent; node; node = node.parent)
        if (node.rowTitle !== undefined)
            return node.rowTitle
    return ""
}

// Does what a click does, for the accessibility bus's Press and Toggle actions: Qt 6.4 reports those done on
// a button or switch without doing them.
function press(control) {
    if (!control.enabled)
        return
    // A checked radio stays checked when clicked.
    if (control.checkable && !(control.autoExclusive && control.checked)) {
        control.toggle()
        control.toggled()
    }
    control.clicked()
}
