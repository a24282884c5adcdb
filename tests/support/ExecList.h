#pragma once

// Arguments and environments for exec() and posix_spawn() in tests that start programs.

#include <string>
#include <vector>

namespace testsupport {

/// The null-ended list of C strings exec() takes; `strings` must outlive it.
inline std::vector<char*> execList(std::vector<std::string>& strings) {
    std::vector<char*> list;
    for (auto& text : strings)
        list.push_back(text.data());
    list.push_back(nullptr);
    return list;
}

} // namespace testsupport
