#include "platform/Serial.h"

#include <cstdlib>
#include <map>

namespace platform {

namespace {

std::map<std::string, SerialBackendFactory>& Backends() {
    static std::map<std::string, SerialBackendFactory> backends;
    return backends;
}

}  // namespace

std::string PortMapping(int port) {
    if (port < 0 || port >= kPortCount) return {};
    const std::string variable = "HT527X_COM" + std::to_string(port + 1);
    if (const char* value = std::getenv(variable.c_str()); value && *value) return value;
    return "/dev/ttyS" + std::to_string(port);
}

void RegisterSerialBackend(const std::string& name, SerialBackendFactory factory) {
    Backends()[name] = std::move(factory);
}

void UnregisterSerialBackend(const std::string& name) {
    Backends().erase(name);
}

std::unique_ptr<SerialPort> OpenSerialPort(int port) {
    const std::string target = PortMapping(port);
    if (target.empty()) return nullptr;
    if (auto it = Backends().find(target); it != Backends().end()) return it->second(port);
    // A device is named by its path; anything else is a backend that is not there.
    if (target.front() != '/') return nullptr;
    return OpenSerialDevice(target);
}

}  // namespace platform
