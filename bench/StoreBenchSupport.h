/*
 * Gives store benchmarks a context opened from a path, one-off SQL on a bare database, and wall
 * times in milliseconds with their median.
 */
#pragma once

#include "model/ModelContext.h"
#include "model/SecretFileStore.h"
#include "model/SqliteDatabase.h"

#include <QElapsedTimer>
#include <QVariantList>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

// What the benchmarks over a store file share: the store opened or the program ended, and timing.
namespace StoreBenchSupport {

inline std::unique_ptr<ModelContext> openStore(const QString& path)
{
    // The secrets file is named after the store, so reopening the same path names the same
    // secrets.
    auto opened = ModelContext::open(path, std::make_shared<SecretFileStore>(path + ".secrets"));
    if (!opened) {
        std::fprintf(stderr, "%s\n", qPrintable(opened.error().description));
        std::exit(1);
    }
    return std::move(opened.value());
}

// Runs one statement with its values bound in order: texts, reals, or integers.
inline Status run(SqliteDatabase& database, const QString& sql, const QVariantList& values)
{
    Result<SqliteStatement*> statement = database.prepared(sql);
    if (!statement)
        return statement.error();
    // Parameters count from 1, the list from 0. Types other than QString and double go through
    // toLongLong, so a null QVariant reaches bindInteger as 0.
    for (int index = 0; index < values.size(); ++index) {
        const QVariant& value = values[index];
        if (value.typeId() == QMetaType::QString)
            statement.value()->bindText(index + 1, value.toString());
        else if (value.typeId() == QMetaType::Double)
            statement.value()->bindReal(index + 1, value.toDouble());
        else
            statement.value()->bindInteger(index + 1, value.toLongLong());
    }
    return statement.value()->run();
}

// Needs at least one time. An even count gives the upper middle: 1, 2, 3, 4 yields index 2, so 3.
inline double median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

inline double elapsedMs(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    // Dividing nanoseconds keeps fractions: 2,500,000 ns gives 2.5.
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace StoreBenchSupport
