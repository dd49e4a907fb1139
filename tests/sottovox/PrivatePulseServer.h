/*
 * Runs a PulseAudio daemon for the lifetime of one object and points PulseAudio clients at it
 * through the environment. Construction waits for the daemon to answer but gives up quietly, so a
 * test has to check ready() before it relies on the server.
 */
#pragma once

#include "ChildProcess.h"
#include "HangCeiling.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

// A private sound server with a null sink (whose monitor is the default source) and a null microphone.
class PrivatePulseServer {
public:
    explicit PrivatePulseServer(const std::string& folder) : m_socket(folder + "/native")
    {
        // Copied into a string, because the pointer from getenv may not survive the setenv below.
        if (const char* earlier = std::getenv("PULSE_SERVER"))
            m_earlierServer = earlier;
        std::filesystem::create_directories(folder);
        setenv("PULSE_RUNTIME_PATH", folder.c_str(), 1);
        setenv("PULSE_SERVER", ("unix:" + m_socket).c_str(), 1);
        m_pid = ChildProcess::start({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                                     "--disallow-exit", "--log-target=stderr", "--log-level=error", "-L",
                                     "module-native-protocol-unix auth-anonymous=1 socket=" + m_socket, "-L",
                                     "module-null-sink sink_name=scrivora_sink", "-L",
                                     "module-null-source source_name=scrivora_mic description=ScrivoraMic"});
        const auto deadline = std::chrono::steady_clock::now() + hangCeiling;
        // waitpid returns 0 while the daemon runs, so one that exits early ends the wait without
        // using up the deadline.
        while (!ready() && waitpid(m_pid, nullptr, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ~PrivatePulseServer()
    {
        kill(m_pid, SIGTERM);
        // Waits until the daemon is gone, so it neither stays a zombie nor uses the folder any
        // longer.
        waitpid(m_pid, nullptr, 0);
        // Back to the server the test had before, never to the user's.
        if (m_earlierServer)
            setenv("PULSE_SERVER", m_earlierServer->c_str(), 1);
        else
            unsetenv("PULSE_SERVER");
    }
    // A copy would stop the same process a second time.
    PrivatePulseServer(const PrivatePulseServer&) = delete;
    PrivatePulseServer& operator=(const PrivatePulseServer&) = delete;

    bool ready() const { return ChildProcess::run({"pactl", "info"}).status == 0; }

private:
    std::string m_socket;
    pid_t m_pid;
    std::optional<std::string> m_earlierServer;
};
