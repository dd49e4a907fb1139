#pragma once

#include <QString>

// Tells a running window, through its single-instance socket, of a job the command line stored.
namespace AppNotice {

// False when no window listens; the job then shows at the window's next start.
bool jobStored(const QString& jobId);

} // namespace AppNotice
