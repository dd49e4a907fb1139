import QtQuick
import QtQuick.Controls

// A list's scroll bar: shown while the content is longer than the list, so a list that scrolls says so,
// and absent while nothing scrolls.
ScrollBar {
    policy: size < 1.0 ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
}
