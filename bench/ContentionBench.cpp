// Each engine that computes on ggml, alone and beside one CPU-bound process per core, in fresh processes
// so the OpenMP runtime starts with each setting:
//   "now"        nothing set: the programs' own choices (mlrt's WorkerWaitPolicy and ThreadChoice);
//   NAME=VALUE[,NAME=VALUE...]   this program with the variables set (GOMP_SPINCOUNT=300000 is libgomp's own default,
//                OMP_WAIT_POLICY=passive sleeps at once);
//   PATH         another build of this program (one with a '/' in its name), such as the last commit's,
//                for its own choices;
// other arguments name the jobs to run (all when none is named).
// Loaded runs have the busy processes in this program's session ("loaded": one scheduling group with the job)
// and in a session of their own ("apart": like other programs on a desktop, which the kernel shares the
// cores with group by group). Runs alternate: alone, loaded and apart in turn, and the settings in turn within
// each, so drift in the shared machine's load falls on all of them. A loaded run longer than the cap is stopped and shown as "> cap".
// Each run's line shows the thread counts the job chose, where it chooses its own (whisper.cpp).
// Printed per engine and setting: median seconds alone and loaded, loaded / alone, and alone against the
// first setting's alone ("now" when no other is given), with the load average before and after. The "floor"
// job (plain arithmetic on as many threads, nothing shared between them) runs first: its ratios are the kernel's
// fair share, and each engine's ratios are also shown divided by them ("loaded/floor", "apart/floor").
//
//   contention_bench [threads=4] [pairs=3] [cap seconds=120] [PATH | NAME=VALUE ...] [JOB ...]
// CONTENTION_BENCH_FOLDER=DIR keeps the models and the speech in DIR and reuses them on the next run.
//   contention_bench --job NAME FOLDER THREADS       (one run; prints its seconds, a tab and the thread counts it chose)
#include "BusyProcesses.h"
#include "ContentionJobs.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct Setting {
    std::string name;
    std::vector<std::pair<std::string, std::string>> environment;
    std::string program; // this program when empty
};

std::string loadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// "NAME=VALUE[,NAME=VALUE...]" as pairs.
std::vector<std::pair<std::string, std::string>> variables(const std::string& text)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = std::min(text.find(',', start), text.size());
        const std::string item = text.substr(start, end - start);
        const size_t equals = item.find('=');
        if (equals != std::string::npos)
            pairs.emplace_back(item.substr(0, equals), item.substr(equals + 1));
        start = end + 1;
    }
    return pairs;
}

// Whether the kernel groups each session's tasks for its fair share: "on", "off" or "unknown".
std::string autogroup()
{
    std::ifstream in("/proc/sys/kernel/sched_autogroup_enabled");
    int enabled = -1;
    in >> enabled;
    return enabled < 0 ? "unknown" : enabled ? "on" : "off";
}

// What the job wrote to its error stream: shown only when it failed, so the engines' logs stay out of the table.
std::string errorsOf(int file)
{
    std::string text;
    char chunk[4096];
    lseek(file, 0, SEEK_SET);
    for (ssize_t n; (n = read(file, chunk, sizeof chunk)) > 0;)
        text.append(chunk, size_t(n));
    close(file);
    return text;
}

// A run in a fresh process with the setting's environment: its seconds, or the cap (negated) when stopped,
// and the thread counts it chose.
ContentionJobs::Outcome runJob(std::string self, const std::string& job, const std::string& folder, int threads, const Setting& setting,
              int cap)
{
    int fds[2];
    const int errors = memfd_create("job-errors", MFD_CLOEXEC);
    if (errors < 0 || pipe(fds) != 0)
        return {};
    if (!setting.program.empty())
        self = setting.program;
    const pid_t child = fork();
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        unsetenv("OMP_WAIT_POLICY");
        unsetenv("GOMP_SPINCOUNT");
        for (const auto& [name, value] : setting.environment)
            setenv(name.c_str(), value.c_str(), 1);
        dup2(fds[1], STDOUT_FILENO);
        dup2(errors, STDERR_FILENO);
        alarm(unsigned(cap));
        execl(self.c_str(), self.c_str(), "--job", job.c_str(), folder.c_str(), std::to_string(threads).c_str(), nullptr);
        _exit(127);
    }
    close(fds[1]);
    std::string output;
    char chunk[256];
    for (ssize_t n; (n = read(fds[0], chunk, sizeof chunk)) > 0;)
        output.append(chunk, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    const std::string written = errorsOf(errors);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM)
        return {-double(cap), {}};
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::fprintf(stderr, "%s failed:\n%s\n", job.c_str(), written.c_str());
    const size_t tab = output.find('\t');
    const size_t end = output.find('\n');
    return {std::atof(output.c_str()), tab < end ? output.substr(tab + 1, end - tab - 1) : std::string()};
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

std::string shown(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, seconds < 0 ? "> %.0f s" : "%.2f s", seconds < 0 ? -seconds : seconds);
    return text;
}

// Alone, beside busy processes in this program's session, and beside busy processes in a session of their own.
enum Condition { alone, shared, apart, conditionCount };
const char* const conditionNames[conditionCount] = {"alone", "loaded", "loaded apart"};

struct Runs {
    std::vector<double> seconds[conditionCount];
};

// Loaded / alone and apart / alone of the floor job, by setting.
struct FloorRatios {
    double loaded = 0;
    double apart = 0;
};

// A capped run counts as the cap, so its ratios are bounds.
std::string ratio(double numerator, double denominator)
{
    char text[32];
    std::snprintf(text, sizeof text, "%s%6.2f", numerator < 0 ? ">" : " ", std::abs(numerator) / std::abs(denominator));
    return text;
}

void report(const std::string& job, const std::vector<Setting>& settings, std::map<std::string, Runs>& runs,
            std::map<std::string, FloorRatios>& floors)
{
    const double before = median(runs[settings.front().name].seconds[alone]);
    for (const Setting& setting : settings) {
        const double a = median(runs[setting.name].seconds[alone]);
        const double l = median(runs[setting.name].seconds[shared]);
        const double p = median(runs[setting.name].seconds[apart]);
        if (job == ContentionJobs::floorJob)
            floors[setting.name] = {std::abs(l) / std::abs(a), std::abs(p) / std::abs(a)};
        std::printf("%-17s %-24s alone %9s  loaded %9s  apart %9s  loaded/alone %s  apart/alone %s  alone/first-alone %s%.3f",
                    job.c_str(), setting.name.c_str(), shown(a).c_str(), shown(l).c_str(), shown(p).c_str(),
                    ratio(l, a).c_str(), ratio(p, a).c_str(), before < 0 ? "<" : " ", std::abs(a) / std::abs(before));
        if (const auto floor = floors.find(setting.name); floor != floors.end() && job != ContentionJobs::floorJob)
            std::printf("  loaded/floor %s  apart/floor %s", ratio(l, a * floor->second.loaded).c_str(),
                        ratio(p, a * floor->second.apart).c_str());
        std::printf("\n");
    }
    std::fflush(stdout);
}

int jobMode(int argc, char** argv)
{
    if (argc < 5)
        return 2;
    const std::optional<ContentionJobs::Outcome> outcome = ContentionJobs::run(argv[2], argv[3], std::atoi(argv[4]));
    if (!outcome)
        return 1;
    std::printf("%.6f\t%s\n", outcome->seconds, outcome->chosen.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::string(argv[1]) == "--job")
        return jobMode(argc, argv);
    QCoreApplication application(argc, argv); // the speech fixture runs flite and sox as child processes
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int threads = argc > 1 ? std::atoi(argv[1]) : 4;
    const int pairs = argc > 2 ? std::atoi(argv[2]) : 3;
    const int cap = argc > 3 ? std::atoi(argv[3]) : 120;
    std::vector<Setting> settings;
    std::vector<std::string> jobs;
    for (int i = 4; i < argc; ++i) {
        const std::string argument = argv[i];
        const size_t equals = argument.find('=');
        if (equals != std::string::npos)
            settings.push_back({argument, variables(argument), {}});
        else if (argument.find('/') != std::string::npos)
            settings.push_back({argument, {}, argument});
        else
            jobs.push_back(argument);
    }
    settings.push_back({"now", {}, {}});
    if (jobs.empty())
        jobs = ContentionJobs::names();
    QTemporaryDir temporary;
    const char* kept = std::getenv("CONTENTION_BENCH_FOLDER");
    const std::string folder = kept ? std::string(kept) : temporary.path().toStdString();
    if (!std::filesystem::exists(folder + "/kokoro/kokoro_21_15s.mlmodelc")) {
        std::printf("writing the models and the speech...\n");
        std::filesystem::create_directories(folder);
        if (auto problem = ContentionJobs::prepare(folder)) {
            std::fprintf(stderr, "%s\n", problem->c_str());
            return 1;
        }
    }
    const std::string self = "/proc/self/exe";
    const std::string executable = std::filesystem::read_symlink(self).string();
    std::printf("threads %d, pairs %d, %u cores, %u busy processes beside the loaded runs, autogroup %s\n", threads, pairs,
                std::thread::hardware_concurrency(), std::thread::hardware_concurrency(), autogroup().c_str());
    std::map<std::string, FloorRatios> floors;
    for (const std::string& job : jobs) {
        std::printf("load average before %s: %s\n", job.c_str(), loadAverage().c_str());
        std::map<std::string, Runs> runs;
        for (int pair = 0; pair < pairs; ++pair) {
            for (int step = 0; step < conditionCount; ++step) {
                const auto condition = Condition((step + pair) % conditionCount);
                std::optional<BusyProcesses> burners;
                if (condition != alone)
                    burners.emplace(int(std::max(1u, std::thread::hardware_concurrency())),
                                    condition == apart ? BusyProcesses::Session::own : BusyProcesses::Session::shared);
                for (size_t s = 0; s < settings.size(); ++s) {
                    const Setting& setting = settings[(s + size_t(pair)) % settings.size()];
                    const ContentionJobs::Outcome outcome = runJob(executable, job, folder, threads, setting, cap);
                    runs[setting.name].seconds[condition].push_back(outcome.seconds);
                    std::printf("  %s %s %s: %s%s%s\n", job.c_str(), setting.name.c_str(), conditionNames[condition],
                                shown(outcome.seconds).c_str(), outcome.chosen.empty() ? "" : "  ", outcome.chosen.c_str());
                }
            }
        }
        report(job, settings, runs, floors);
        std::printf("load average after %s: %s\n", job.c_str(), loadAverage().c_str());
    }
    return 0;
}
