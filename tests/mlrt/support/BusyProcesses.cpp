#include "BusyProcesses.h"

#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

[[noreturn]] void spin()
{
    volatile unsigned long count = 0;
    for (;;)
        count = count + 1;
}

// A child that dies with this process and runs `body`. A parent that died before the child asked to die
// with it sends no signal, so the child checks it still has that parent.
template<typename Body>
pid_t forkChild(Body body)
{
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(0);
        body();
    }
    return child;
}

}

BusyProcesses::BusyProcesses(int count, Session session)
{
    if (session == Session::shared) {
        for (int i = 0; i < count; ++i)
            m_children.push_back(forkChild(spin));
        return;
    }
    // One leader in a new session, with the busy processes as its children: they die with it.
    m_children.push_back(forkChild([count] {
        setsid();
        for (int i = 0; i < count; ++i)
            forkChild(spin);
        for (;;)
            pause();
    }));
}

BusyProcesses::~BusyProcesses()
{
    for (pid_t child : m_children) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
}
