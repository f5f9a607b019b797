// Setting and removing an environment variable in a test, the same on Linux and Windows.
#pragma once

#include <cstdlib>
#include <ctime>

namespace testsupport {

inline void SetEnv(const char* name, const char* value) {
#ifdef _WIN32
    _putenv_s(name, value);
#else
    setenv(name, value, 1);
#endif
}

inline void UnsetEnv(const char* name) {
#ifdef _WIN32
    _putenv_s(name, "");  // an empty value removes the variable
#else
    unsetenv(name);
#endif
}

// Makes the C library's local time the given zone ("UTC0": UTC).
inline void SetTimeZone(const char* zone) {
    SetEnv("TZ", zone);
#ifdef _WIN32
    _tzset();
#else
    tzset();
#endif
}

}  // namespace testsupport
