#pragma once

#include "model/ModelType.h"

#include <functional>

class SottovoxModel;

// Downloads catalogue rows for the first-run sheet, each with its engine's catalogue.
class ModelDownloads {
public:
    virtual ~ModelDownloads() = default;

    // Starts the row's download; finished runs once it has ended, whatever the outcome.
    virtual void download(SottovoxModel& row, ModelType engine, std::function<void()> finished) = 0;
    // Stops the row's running download, which then ends as cancelled.
    virtual void cancel(SottovoxModel& row, ModelType engine) = 0;
};
