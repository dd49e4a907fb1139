#pragma once

#include <QString>

class TranscribeJobListVM;

// Jobs another program (the command line) stored in the app's store while the window runs.
namespace StoredJobs {

// Lists the stored job once, in creation order among the listed ones; an id the store lacks changes nothing.
// The command line names its jobs only once its whole run has ended, so no job read here is still changing.
void list(TranscribeJobListVM& jobs, const QString& id);

} // namespace StoredJobs
