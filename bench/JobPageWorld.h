// The job page's world for the benches that open it: the store and the view models a row click needs, a
// player whose clock the bench sets, and a scheduler that runs repeating tasks only when asked.
#pragma once

#include "engines/runners/AppleModelVM.h"
#include "engines/runners/MarlowaveModelVM.h"
#include "engines/runners/SottovoxModelVM.h"
#include "model/ModelContext.h"
#include "model/Scheduler.h"
#include "model/SecretFileStore.h"
#include "model/SystemSettingVM.h"
#include "pipeline/TranscribeJobListVM.h"
#include "processing/LanguageDetectVM.h"
#include "ui/jobpage/MediaBackend.h"

#include <QDBusConnection>

#include <map>
#include <memory>

namespace JobPageWorld {

// The job list's world over one store file, as the application has it when a row is clicked.
struct World {
    explicit World(const QString& path)
        : context(std::move(ModelContext::open(path, std::make_shared<SecretFileStore>(path + ".secrets")).value())),
          settings(*context), sottovox(*context), marlowave(*context), apple(*context),
          jobList(settings, *context, sottovox, marlowave, nullptr, apple, languageDetect, QDBusConnection("none"))
    {
    }
    std::unique_ptr<ModelContext> context;
    SystemSettingVM settings;
    SottovoxModelVM sottovox;
    MarlowaveModelVM marlowave;
    AppleModelVM apple;
    LanguageDetectVM languageDetect;
    TranscribeJobListVM jobList;
};

// A player whose clock the benchmark sets.
class BenchBackend : public MediaBackend {
public:
    void setSource(const QUrl&) override {}
    void play(double) override { running = true; }
    void pause() override { running = false; }
    bool isRunning() const override { return running; }
    double position() const override { return clock; }
    void setRate(double) override {}
    void setVolume(float) override {}
    void seek(double, SeekDone done) override { done(true); }
    void setVideoOutput(QObject*) override {}
    bool running = false;
    double clock = 0;
};

// Runs repeating tasks only when asked.
class ManualScheduler : public Scheduler {
public:
    TaskId schedule(std::chrono::milliseconds, Task) override { return ++next; }
    TaskId repeat(std::chrono::milliseconds, Task task) override
    {
        tasks[++next] = std::move(task);
        return next;
    }
    void cancel(TaskId id) override { tasks.erase(id); }
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    void runAll()
    {
        for (auto& [id, task] : tasks)
            task();
    }
    std::map<TaskId, Task> tasks;
    TaskId next = 0;
};

} // namespace JobPageWorld
