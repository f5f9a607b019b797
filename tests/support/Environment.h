// Setting and removing an environment variable in a test, the same on Linux and Windows.
#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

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

// Port 0..7 (COM1..COM8) mapped to `target` while the object lives.
class MappedPort {
  public:
    MappedPort(int port, const std::string& target)
        : variable_("HT527X_COM" + std::to_string(port + 1)) {
        SetEnv(variable_.c_str(), target.c_str());
    }
    ~MappedPort() { UnsetEnv(variable_.c_str()); }
    MappedPort(const MappedPort&) = delete;
    MappedPort& operator=(const MappedPort&) = delete;

  private:
    std::string variable_;
};

}  // namespace testsupport
