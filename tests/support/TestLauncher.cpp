// Runs one test program so that nothing it starts outlives it, and so that it sees none of the user's calls.
//   test_launcher [--xvfb] PROGRAM [ARGUMENTS...]
// Every process the program leaves behind (a sound server, a bus, a fake server, an application it started)
// is adopted here and killed once the program ends, however it ended: failed, crashed or killed. The program's
// TMPDIR is a folder of its own, removed afterwards, so a fixed name under it is never shared with a program
// of another run side by side. With --xvfb
// the program runs on a virtual X server of its own, whose display number the server picks itself, so two
// runs side by side never race for one. When the process that ran the launcher dies (ctest killed), the
// launcher kills the program and cleans up the same way.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

pid_t testProgram = 0;
volatile sig_atomic_t runnerGone = 0;

// The signal the kernel sends when the launcher's parent dies: one it can catch, unlike SIGKILL, so that
// what the program started is still cleaned up.
constexpr int runnerGoneSignal = SIGUSR2;

void forward(int signal)
{
    if (testProgram > 0)
        ::kill(testProgram, signal);
}

void endProgram(int)
{
    runnerGone = 1;
    if (testProgram > 0)
        ::kill(testProgram, SIGKILL);
}

// Forks a child that dies with this process, and runs arguments in it.
pid_t spawn(char* const* arguments)
{
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child != 0)
        return child;
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent)
        ::_exit(127);
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        ::signal(signal, SIG_DFL);
    ::execvp(arguments[0], arguments);
    std::fprintf(stderr, "test_launcher: cannot run %s: %s\n", arguments[0], std::strerror(errno));
    ::_exit(127);
}

pid_t xvfb = 0;

// Starts Xvfb on a display it chooses and returns that display as ":N", or an empty string.
std::string startXvfb()
{
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return {};
    std::string fd = std::to_string(pipeEnds[1]);
    const char* arguments[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1000x24", "-nolisten", "tcp", nullptr};
    xvfb = spawn(const_cast<char* const*>(arguments));
    ::close(pipeEnds[1]);
    std::string display;
    char c;
    while (::read(pipeEnds[0], &c, 1) == 1 && c != '\n')
        display += c;
    ::close(pipeEnds[0]);
    return display.empty() ? std::string() : ":" + display;
}

// The processes whose parent is this one, from /proc.
std::vector<pid_t> children()
{
    std::vector<pid_t> found;
    const std::string self = std::to_string(::getpid());
    for (const auto& entry : std::filesystem::directory_iterator("/proc", std::filesystem::directory_options::skip_permission_denied)) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line) || line.rfind(')') == std::string::npos)
            continue;
        // "pid (comm) state ppid ...": the command may hold spaces and parentheses.
        std::istringstream fields(line.substr(line.rfind(')') + 1));
        std::string state;
        std::string parent;
        if (fields >> state >> parent && parent == self)
            found.push_back(std::stoi(entry.path().filename().string()));
    }
    return found;
}

// Kills every process adopted so far and reaps it, until none is left: orphans of the test's processes are
// re-parented here, so each round finds the children of the ones killed in the last.
void killLeftovers()
{
    for (;;) {
        int status = 0;
        const pid_t reaped = ::waitpid(-1, &status, WNOHANG);
        if (reaped < 0 && errno == ECHILD)
            return;
        if (reaped > 0)
            continue;
        for (pid_t child : children())
            ::kill(child, SIGKILL);
        ::waitpid(-1, &status, 0);
    }
}

// A new folder under the given TMPDIR (or /tmp), or an empty string.
std::string makePrivateTemp()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/scrivora-test-XXXXXX";
    return ::mkdtemp(pattern.data()) ? pattern : std::string();
}

int exitCodeOf(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    std::fprintf(stderr, "test_launcher: the test program was ended by signal %d (%s)\n", WTERMSIG(status),
                 strsignal(WTERMSIG(status)));
    return 128 + WTERMSIG(status);
}

} // namespace

int main(int argc, char** argv)
{
    int first = 1;
    const bool onXvfb = argc > 1 && std::string_view(argv[1]) == "--xvfb";
    if (onXvfb)
        ++first;
    if (first >= argc) {
        std::fprintf(stderr, "usage: test_launcher [--xvfb] PROGRAM [ARGUMENTS...]\n");
        return 2;
    }
    const pid_t runner = ::getppid();
    ::signal(runnerGoneSignal, endProgram);
    ::prctl(PR_SET_PDEATHSIG, runnerGoneSignal);
    if (::getppid() != runner)
        return 128 + SIGKILL;
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    ::setenv("SCRIVORA_MEETING_PROBE_ROOT", std::to_string(::getpid()).c_str(), 1);
    const std::string temp = makePrivateTemp();
    if (temp.empty()) {
        std::fprintf(stderr, "test_launcher: cannot make a temporary folder: %s\n", std::strerror(errno));
        return 1;
    }
    ::setenv("TMPDIR", temp.c_str(), 1);
    if (onXvfb) {
        const std::string display = startXvfb();
        if (display.empty()) {
            std::fprintf(stderr, "test_launcher: Xvfb did not start\n");
            return 1;
        }
        ::setenv("DISPLAY", display.c_str(), 1);
        ::unsetenv("WAYLAND_DISPLAY");
        ::unsetenv("XAUTHORITY");
    }
    testProgram = spawn(argv + first);
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        ::signal(signal, forward);
    if (runnerGone)
        ::kill(testProgram, SIGKILL);
    int status = 0;
    for (;;) {
        int childStatus = 0;
        const pid_t ended = ::waitpid(-1, &childStatus, 0);
        if (ended == testProgram) {
            status = childStatus;
            break;
        }
        if (ended < 0 && errno != EINTR)
            break;
    }
    // The X server is asked to end, so it removes its lock file and socket; the rest are leftovers.
    if (xvfb > 0 && ::kill(xvfb, SIGTERM) == 0)
        ::waitpid(xvfb, nullptr, 0);
    killLeftovers();
    std::error_code ignored;
    std::filesystem::remove_all(temp, ignored);
    return exitCodeOf(status);
}
