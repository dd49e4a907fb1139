#pragma once

#include <array>
#include <csignal>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Programs run with argument lists, never through a shell.
struct ChildProcess {
    struct Run {
        int status;
        std::string output;
    };

    static pid_t start(std::vector<std::string> arguments, int outputFd = -1)
    {
        pid_t child = fork();
        if (child == 0) {
            // A sound server or fake server dies with the test program, also one that was killed.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (outputFd >= 0) {
                dup2(outputFd, STDOUT_FILENO);
                dup2(outputFd, STDERR_FILENO);
            }
            std::vector<char*> argv;
            for (auto& argument : arguments)
                argv.push_back(argument.data());
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        return child;
    }

    // Runs to the end, collecting stdout and stderr.
    static Run run(std::vector<std::string> arguments)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return {-1, ""};
        pid_t child = start(std::move(arguments), fds[1]);
        close(fds[1]);
        std::string output;
        std::array<char, 4096> chunk;
        for (ssize_t n; (n = read(fds[0], chunk.data(), chunk.size())) > 0;)
            output.append(chunk.data(), static_cast<std::size_t>(n));
        close(fds[0]);
        int status = 0;
        waitpid(child, &status, 0);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
    }
};
