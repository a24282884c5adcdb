#pragma once

// A virtual X display for tests that start the program in a window.

#include "tests/support/ExecList.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

/// A virtual display of its own, for a program started here; stopped when it goes.
class VirtualDisplay {
public:
    VirtualDisplay() {
        int pipeFds[2];
        if (::pipe(pipeFds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 3);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> arguments {
            "Xvfb", "-displayfd", "3", "-screen", "0", "640x1136x24", "-nolisten", "tcp"};
        auto argv = testsupport::execList(arguments);
        const bool started = posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[1]);
        if (!started) m_pid = 0;
        // The server writes its display number once it takes clients.
        std::string number;
        pollfd ready {pipeFds[0], POLLIN, 0};
        char c = 0;
        while (m_pid && ::poll(&ready, 1, 20000) == 1 && ::read(pipeFds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(pipeFds[0]);
        if (!number.empty()) m_name = ":" + number;
    }
    ~VirtualDisplay() {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGTERM);
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) { }
    }
    /// Empty when no display started.
    const std::string& name() const { return m_name; }

private:
    pid_t m_pid {0};
    std::string m_name;
};
