// The process-wide link as a fresh start leaves it, with COM1 mapped to `mapping` for the
// lifetime of the fixture, and every message box recorded.
#pragma once

#include <cstdlib>
#include <string>

#include "link/Modbus.h"
#include "platform/Dialogs.h"
#include "support/Environment.h"
#include "support/LinkState.h"

namespace simtest {

class LinkOnPort {
  public:
    explicit LinkOnPort(const std::string& mapping) {
        testsupport::SetEnv("HT527X_COM1", mapping.c_str());
        Reset();
    }
    ~LinkOnPort() {
        Reset();
        testsupport::UnsetEnv("HT527X_COM1");
    }
    LinkOnPort(const LinkOnPort&) = delete;
    LinkOnPort& operator=(const LinkOnPort&) = delete;

    // How many "Error de Comunicaciones" boxes were shown, each checked for its caption and icon.
    int CommunicationErrors() const {
        int n = 0;
        for (const platform::MessageBoxCall& box : boxes.Boxes())
            if (box.text == "Error de Comunicaciones" && box.caption == "Error" &&
                box.icon == platform::MsgIcon::Error)
                ++n;
        return n;
    }

    platform::MessageBoxResponder boxes;

  private:
    static void Reset() { testsupport::ResetLinkState(); }
};

}  // namespace simtest
