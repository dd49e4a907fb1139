#pragma once

#include <QProcess>

#include <csignal>
#include <sys/prctl.h>

// A daemon the test starts dies with the test program, also one killed before its fixture could stop it.
inline void diesWithTest(QProcess& process)
{
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}
