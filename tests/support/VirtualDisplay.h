#pragma once

// A virtual X display for tests that start the program in a window.

#include "tests/support/TiedChild.h"

#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/types.h>
#include <unistd.h>

/// A virtual display of its own, for a program started here; stopped when it goes, and killed
/// with the test program if that ends first. It listens on the abstract socket only, which
/// clients of DISPLAY=:n try first: killed, it leaves no socket or lock file in /tmp.
class VirtualDisplay {
public:
    VirtualDisplay() {
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) return;
        m_pid = testsupport::startTiedChild({"Xvfb", "-displayfd", "1", "-screen", "0", "640x1136x24",
                                                "-nolisten", "tcp", "-nolisten", "unix"},
            testsupport::inheritedEnvironment(), "", pipeFds[1]);
        ::close(pipeFds[1]);
        if (m_pid < 0) m_pid = 0;
        // The server writes its display number once it takes clients.
        std::string number;
        pollfd ready {pipeFds[0], POLLIN, 0};
        char c = 0;
        while (m_pid && ::poll(&ready, 1, 20000) == 1 && ::read(pipeFds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(pipeFds[0]);
        if (!number.empty()) m_name = ":" + number;
    }
    ~VirtualDisplay() { testsupport::stopTiedChild(m_pid); }
    /// Empty when no display started.
    const std::string& name() const { return m_name; }

private:
    pid_t m_pid {0};
    std::string m_name;
};
