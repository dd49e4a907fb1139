#pragma once

#include <QString>

#include <functional>
#include <memory>

class ModelContext;
struct AppError;

// The process-wide context every view model works on, made on first use and kept until the process
// ends: prints the data home, moves a store left by earlier versions, then opens
// "<data home>/Quillmark/default.store". A store that cannot be opened stops the program, after the
// failure presenter (when one is set) has shown the user why.
ModelContext& sharedModelContainer();

// The initialiser behind sharedModelContainer(); never called directly.
std::unique_ptr<ModelContext> makeSharedModelContainer();

// Shows the fatal message and the store's path to the user; it returns when the user has seen it.
using StoreFailurePresenter = std::function<void(const QString& message, const QString& storePath)>;
void setStoreFailurePresenter(StoreFailurePresenter presenter);

// The fatal message: "Could not create ModelContainer: " and the error.
QString storeFailureMessage(const AppError& error);
