#pragma once

#include <QString>

// Tells the user why the program cannot start when its store cannot be opened, in a dialog shown
// before any window; the fatal message also goes to standard error.
class StoreFailureDialog {
public:
    // Whether a person can see a dialog on this platform: not on "offscreen" or "minimal", where a
    // modal dialog would only wait for ever.
    static bool canShow(const QString& platformName);
    // The dialog's informative text: where the store is and what the user can do about it.
    static QString details(const QString& storePath);
    // Shows the dialog and returns when it is closed; does nothing where canShow() is false.
    static void show(const QString& message, const QString& storePath);
};
