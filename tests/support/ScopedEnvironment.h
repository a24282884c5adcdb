/*
 * Keeps the variable's earlier value, sets or unsets it, and on destruction puts that value back
 * or unsets the variable if it had none; copying is forbidden so the restore happens once.
 */
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

/// Sets (or, with nullopt, unsets) an environment variable for the life of the object.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, std::optional<std::string> value)
        : m_name(name) {
        // Copied before setenv or unsetenv runs, since the pointer getenv gave may not outlive
        // that change.
        if (const char* old = std::getenv(name)) m_old = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnvironment() {
        if (m_old)
            ::setenv(m_name.c_str(), m_old->c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};
