.pragma library

// Moving the keyboard's focus between the large parts of a window (F6): each region is an item, and
// the focus lands on the region itself when Tab stops on it (a list), else on the first control inside it
// that Tab would reach.

function contains(region, item) {
    for (let at = item; at; at = at.parent) {
        if (at === region)
            return true
    }
    return false
}

function firstIn(region) {
    if (region.activeFocusOnTab && region.enabled)
        return region
    const start = region.nextItemInFocusChain(true)
    let item = start
    // The focus chain is a ring; once round it without entering the region, it holds nothing to focus.
    while (item && !contains(region, item)) {
        item = item.nextItemInFocusChain(true)
        if (item === start)
            return null
    }
    return item
}

// Focuses the first control of the region step places after the one holding current (or the first
// region when none does), skipping regions that are hidden, folded to nothing, or hold no control.
function move(regions, current, step) {
    const usable = regions.filter((region) => region && region.visible && region.width > 0 && region.height > 0
                                              && firstIn(region) !== null)
    if (usable.length === 0)
        return
    const at = usable.findIndex((region) => contains(region, current))
    const next = at < 0 ? (step > 0 ? 0 : usable.length - 1) : (at + step + usable.length) % usable.length
    firstIn(usable[next]).forceActiveFocus(Qt.TabFocusReason)
}

// Clears the focus the items under root keep within their focus scopes, so the scope above them takes the
// keyboard's focus itself the next time it is given it.
function forget(root) {
    if (!root)
        return
    const children = root.children
    for (let at = 0; at < children.length; ++at) {
        const child = children[at]
        if (child.focus)
            child.focus = false
        forget(child)
    }
}

