/*
 * Starts a program with its standard input and output on pipes, then trades lines with it through
 * ask, which blocks until the child answers or its output ends.
 */
#pragma once

#include <cstdio>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

// A child process spoken to line by line over two pipes.
class LinePeer {
public:
    explicit LinePeer(std::vector<std::string> words)
    {
        int toChild[2], fromChild[2];
        if (pipe(toChild) != 0 || pipe(fromChild) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
        // If the child kept this write end of its own input, it would never see end of file there.
        posix_spawn_file_actions_addclose(&actions, toChild[1]);
        posix_spawn_file_actions_addclose(&actions, fromChild[0]);
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(toChild[0]);
        // With the parent's copy closed, fgets sees end of file once the child exits.
        close(fromChild[1]);
        m_in = fdopen(toChild[1], "w");
        m_out = fdopen(fromChild[0], "r");
    }
    ~LinePeer()
    {
        // Closing the pipes comes before waitpid, since a child reading until end of input would
        // otherwise never exit.
        if (m_in)
            fclose(m_in);
        if (m_out)
            fclose(m_out);
        if (m_pid > 0)
            waitpid(m_pid, nullptr, 0);
    }
    std::string ask(const std::string& line)
    {
        // An empty line sends nothing and just reads the next line of output.
        if (!line.empty()) {
            std::fprintf(m_in, "%s\n", line.c_str());
            // Unflushed, the request could sit in the buffer while both sides wait.
            std::fflush(m_in);
        }
        char buffer[256] = {};
        if (!m_out || !std::fgets(buffer, sizeof buffer, m_out))
            return {};
        buffer[std::strcspn(buffer, "\n")] = 0;
        return buffer;
    }

private:
    pid_t m_pid = -1;
    FILE* m_in = nullptr;
    FILE* m_out = nullptr;
};
