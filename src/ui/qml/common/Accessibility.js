.pragma library

// The title of the settings row an item sits in, or "": the name a control without text of its own publishes.
function rowTitle(item) {
    for (let node = item.parent; node; node = node.parent)
        if (node.rowTitle !== undefined)
            return node.rowTitle
    return ""
}

// A label as a screen reader should say it: a leading glyph drawn as a sign ("+ Add Speaker") is read aloud
// as a word ("plus"), so it is left out of the name.
function spoken(text) {
    return text.replace(/^[+\u2212\u2022\u25B6\u26A0\u2713\u275A]+\s+/, "")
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
