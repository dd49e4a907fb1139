#pragma once

#include <memory>

class ModelContext;

// The process-wide context every view model works on, made on first use and kept until the process
// ends: prints the data home, moves a store left by earlier versions, then opens
// "<data home>/Quillmark/default.store". A store that cannot be opened stops the program.
ModelContext& sharedModelContainer();

// The initialiser behind sharedModelContainer(); never called directly.
std::unique_ptr<ModelContext> makeSharedModelContainer();
