#pragma once

class ModelContext;

// Saving the store where a failure is only worth a log line: callers go on as if it had succeeded,
// and the changes stay in memory for the next save.
class ModeContextService {
public:
    static void saveContext(ModelContext& context);
};
