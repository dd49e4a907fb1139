#pragma once

// Qt 6.4's Quick buttons are pressed by Space only; every desktop presses a focused button with Return and
// Enter as well. Those keys reach a focused button (check boxes, switches, radio buttons and menu items are
// buttons too) as a Space would, so each of them works alike wherever the button sits.
namespace ButtonPressKeys {

// Filters the application's events from now on (once, however often it is called); needs the application object.
void install();

} // namespace ButtonPressKeys
