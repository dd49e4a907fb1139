#pragma once

#include <string>

namespace marlowave {

// Text from a file made safe to print on a terminal: control characters (C0, DEL, C1) and bytes that are
// not UTF-8 are shown as escapes (\n, \t, \r, \xHH, \u0085), and a backslash is doubled so an escape in
// the output always means one in the text. Other UTF-8 passes unchanged.
std::string terminalText(const std::string& text);

}
