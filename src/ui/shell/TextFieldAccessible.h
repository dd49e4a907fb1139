#pragma once

// Qt 6.4's Quick items tell the accessibility bus that every text field takes the focus, a disabled one too,
// and that no control is ever disabled. The text fields' interface is replaced by one that tells both truly.
namespace TextFieldAccessible {

// Consulted before Qt Quick's own factory, for every text field made afterwards.
void install();

} // namespace TextFieldAccessible
