#pragma once

#include <string>

namespace marlowave {

// Temporary files that a killed run leaves behind. The process that makes one holds a shared lock on it
// for as long as it uses the file, and the system drops the lock however the process ends. A leftover is
// a file that nobody locks and that has not changed for a minute: the minute covers the moment between
// creating a file and locking it, and the moment between unlocking and renaming it.
class LeftoverFiles {
public:
    // Takes the shared lock on an open file; false when the system refuses it.
    static bool lock(int fd);
    // Removes the leftovers in folder whose names start with prefix and end with suffix; returns how many.
    static int remove(const std::string& folder, const std::string& prefix, const std::string& suffix);
};

}
