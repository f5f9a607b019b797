// Runs a simulated display behind a simulated Ethernet gateway: the tool (or any Modbus
// master) connects to a TCP port instead of opening a serial device.
//
//   tcp://ADDRESS:PORT    a transparent serial server: bytes from the connection go onto the
//                         display's line as they are, the display's answer comes back as it
//                         leaves the line
//   mbtcp://ADDRESS:PORT  a Modbus TCP gateway: each request's MBAP header is taken off, the
//                         PDU goes onto the line with the unit id as the address and a CRC;
//                         the answer, once the line has fallen silent, goes back without its
//                         CRC under the request's transaction id. An answer with a bad CRC,
//                         or none, sends nothing back.
//
// The gateway's serial side stays on the line the display had when the host started serving
// (Run, Start), as a gateway set up for it would: a display told to move its framing or speed
// is lost to it. One
// client at a time, as a gateway serialises its line; the next waits in the queue until the
// first goes. The same DisplayPort as the pty host does the line's timing.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "sim/Display.h"

namespace sim {

class TcpHost {
  public:
    using Log = std::function<void(const std::string& line)>;

    explicit TcpHost(Display& display);
    // Several displays on one line, the first setting its speed and framing (DisplayPort).
    explicit TcpHost(std::vector<Display*> displays);
    ~TcpHost();
    TcpHost(const TcpHost&) = delete;
    TcpHost& operator=(const TcpHost&) = delete;

    // Listens where `address` says (port 0: any free port); "tcp" and "mbtcp" alone listen on
    // the loopback at 5020 and 5502. False with the reason in `error`.
    bool Listen(const std::string& address, std::string& error);
    // Where it listens, with the port it got: "tcp://127.0.0.1:5020".
    const std::string& Address() const { return address_; }

    // Each frame as the pty host logs it, and each client that comes and goes.
    void SetLog(Log log) { log_ = std::move(log); }

    // Serves on the calling thread until `stop` is set (looked at every 50 ms).
    void Run(const std::atomic<bool>& stop);
    // Serves on a thread of its own until Stop().
    void Start();
    void Stop();

  private:
    void Serve(int client, const std::atomic<bool>& stop);
    void Note(const char* direction, const std::vector<std::uint8_t>& bytes,
              const std::string& reading);

    std::vector<Display*> displays_;
    bool modbusTcp_ = false;
    MasterLine serialSide_;
    int listener_ = -1;
    std::string address_;
    Log log_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace sim
