.pragma library

// Sets a palette (a window's, or a popup's, which does not follow its window's when the scheme changes) to
// the scheme's colours, the disabled group included.
function paint(palette, theme) {
    const active = theme.colors
    const disabled = theme.disabledColors
    for (const role in disabled) {
        palette.active[role] = active[role]
        palette.inactive[role] = active[role]
        palette.disabled[role] = disabled[role]
    }
}
