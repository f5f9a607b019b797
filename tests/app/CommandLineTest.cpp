// The program's command line: help, version, the port listing (as root and as an ordinary
// account), wrong arguments, and the program itself answering without a display server.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/Forms.h"
#include "app/Informacje.h"
#include "app/Main.h"
#include "app/Program.h"
#include "platform/Serial.h"
#include "platform/Version.h"
#include "support/Devices.h"
#include "support/LoopbackPeer.h"
#include "support/Processes.h"

namespace {

namespace fs = std::filesystem;
using testsupport::MappedPort;
using testsupport::Pty;

// What one run of the command line left behind. An empty status means that no exit code was
// decided, so the program would carry on to its window.
struct Outcome {
    std::optional<int> status;
    std::string out;
    std::string err;
};

// The arguments are taken by value because the program name is put in front and argv needs
// writable characters. The pointers are collected only after the insertion, since inserting can
// move the strings and leave earlier pointers dangling.
Outcome Parse(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "ht527x");
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    std::ostringstream out, err;
    const std::optional<int> status =
        app::RunCommandLine(static_cast<int>(argv.size()), argv.data(), out, err);
    return {status, out.str(), err.str()};
}

TEST(CommandLine, HelpVersionAndWrongArguments) {
    const std::string version = std::string("ht527x ") + platform::kVersion + "\n";
    struct Case {
        std::vector<std::string> arguments;
        std::optional<int> status;
        std::string out;  // the start of standard output
        std::string err;
    };
    // Three outcomes are covered: no status when there is nothing to answer, 0 with text on
    // standard output, and 2 with text on the error stream only. Qt options placed before
    // --version do not keep it from being answered.
    const Case cases[] = {
        {{}, std::nullopt, "", ""},
        {{"--help"}, 0, "Usage: ht527x [options]\n", ""},
        {{"-h"}, 0, "Usage: ht527x [options]\n", ""},
        {{"--version"}, 0, version, ""},
        {{"-v"}, 0, version, ""},
        // Qt's own options are Qt's, in either spelling.
        {{"-platform", "offscreen"}, std::nullopt, "", ""},
        {{"--style=fusion", "-reverse", "--version"}, 0, version, ""},
        {{"--bogus"}, 2, "", "ht527x: Unknown option 'bogus'.\nTry 'ht527x --help'.\n"},
        {{"COM1"}, 2, "", "ht527x: Unexpected argument 'COM1'.\nTry 'ht527x --help'.\n"},
    };
    for (const Case& c : cases) {
        const Outcome outcome = Parse(c.arguments);
        std::string args;
        for (const std::string& a : c.arguments) args += a + " ";
        EXPECT_EQ(outcome.status, c.status) << args;
        // Only the start is compared, so the help text can grow without changing the table.
        EXPECT_EQ(outcome.out.substr(0, c.out.size()), c.out) << args;
        // An empty expected start would match any output, so this case needs its own check that
        // nothing was printed.
        if (c.out.empty()) {
            EXPECT_EQ(outcome.out, "") << args;
        }
        EXPECT_EQ(outcome.err, c.err) << args;
    }
    EXPECT_NE(Parse({"--help"}).out.find("  --list-ports "), std::string::npos);
}

// A device folder as a system with two USB adapters has it: one with a by-id link, one without.
class DeviceFolder {
  public:
    // The process id keeps runs at the same time apart, and removing the folder first clears what
    // an earlier process with the same id may have left. The pty is declared before the path, so
    // it exists by the time the links are made.
    DeviceFolder() : root_(fs::temp_directory_path() / ("ht527x-dev-" + std::to_string(getpid()))) {
        fs::remove_all(root_);
        fs::create_directories(root_ / "serial" / "by-id");
        // ttyUSB0 stands for a working adapter: a pty behind it.
        fs::create_symlink(adapter_.Slave(), root_ / "ttyUSB0");
        // A relative target is resolved from the folder that holds the link, so two steps up from
        // serial/by-id lead back to the root.
        fs::create_symlink("../../ttyUSB0", root_ / "serial" / "by-id" / ById());
        // An ordinary empty file, which is why the listing calls it "not a serial device". It gets
        // no by-id link.
        std::ofstream(root_ / "ttyACM0") << "";
    }
    // Removing the tree deletes the links themselves, not the pty they point to.
    ~DeviceFolder() { fs::remove_all(root_); }

    static std::string ById() { return "usb-FTDI_FT232R_USB_UART_A10K1ABC-if00-port0"; }
    std::string Path(const fs::path& relative) const { return (root_ / relative).string(); }
    std::string Root() const { return root_.string(); }

  private:
    Pty adapter_;
    fs::path root_;
};

// Every port mapped somewhere known: a test never opens the machine's own /dev/ttyS*.
class PortListing : public ::testing::Test {
  protected:
    // Ports are added in ascending order, so the position in the vector is the port number, which
    // Map relies on.
    PortListing() {
        for (int port = 0; port < platform::kPortCount; ++port)
            mapped_.push_back(std::make_unique<MappedPort>(port, Missing(port)));
    }
    // Ports count from 0 here, so Map(1, ...) changes COM2. Plain assignment would build the new
    // mapping before destroying the old one, whose clean-up would then remove the variable just
    // set.
    void Map(int port, const std::string& target) {
        auto& mapping = mapped_[static_cast<std::size_t>(port)];
        mapping.reset();  // first: it removes the variable as it goes
        mapping = std::make_unique<MappedPort>(port, target);
    }
    // The suffix follows the COM number: Missing(0) ends in 1, for COM1.
    static std::string Missing(int port) {
        return "/dev/ht527x-test-missing" + std::to_string(port + 1);
    }

  private:
    std::vector<std::unique_ptr<MappedPort>> mapped_;
};

TEST_F(PortListing, EachPortsStateThenTheAdaptersWithTheLineThatMapsThem) {
    DeviceFolder dev;
    Pty ready, busy;
    Map(1, ready.Slave());
    Map(2, busy.Slave());
    // Keeps the device open while the listing is made, which is what gives COM3 its "in use by
    // this program" state.
    const auto holder = platform::OpenSerialDevice(busy.Slave());
    ASSERT_NE(holder, nullptr);
    Map(3, "sim");
    // The factory returns no port at all, yet COM4 is expected to be ready: a registered backend
    // name is enough for the listing.
    platform::RegisterSerialBackend("sim", [](int) { return nullptr; });
    Map(5, dev.Path("ttyACM0"));

    const std::string listing = app::ListPorts(dev.Root());
    // Unregistered before any check, so the name does not leak into other tests.
    platform::UnregisterSerialBackend("sim");
    // The device column is as wide as the longest mapping.
    const std::size_t width = std::max(dev.Path("ttyACM0").size(), Missing(0).size());
    // Pads the device to the column width: in a column of 25, the length of Missing(0), "sim" gets
    // 22 spaces and then the two separators. The subtraction is unsigned, so no device may be
    // longer than width.
    const auto row = [&](int n, const std::string& device, const std::string& state) {
        return "COM" + std::to_string(n) + "  " + device + std::string(width - device.size(), ' ') +
               "  " + state + "\n";
    };
    // The adapter is listed under its by-id link, with ttyUSB0 only as the target, and the
    // suggested mapping uses the link too.
    const std::string byId = dev.Path(fs::path("serial") / "by-id" / DeviceFolder::ById());
    const std::string expected =
        row(1, Missing(0), "no such device") + row(2, ready.Slave(), "ready") +
        row(3, busy.Slave(), "in use by this program") + row(4, "sim", "ready") +
        row(5, Missing(4), "no such device") + row(6, dev.Path("ttyACM0"), "not a serial device") +
        row(7, Missing(6), "no such device") + row(8, Missing(7), "no such device") +
        "\nSerial adapters on this system:\n" +
        // The first port that does not open now is offered; a working port is never shadowed.
        "  " + byId + " -> " + dev.Path("ttyUSB0") + ": ready\n" + "    HT527X_COM1=" + byId +
        "\n" + "  " + dev.Path("ttyACM0") + ": not a serial device\n" + "    is COM6 already\n" +
        "\nPut the line before the command (HT527X_COM1=... ht527x) or export it.\n";
    // The whole text is compared, so the order of the rows, the blank lines and the spacing all
    // count.
    EXPECT_EQ(listing, expected);
}

TEST_F(PortListing, NoAdapterSaysWhereItLooked) {
    const fs::path empty = fs::temp_directory_path() / ("ht527x-empty-" + std::to_string(getpid()));
    fs::create_directories(empty);
    const std::string listing = app::ListPorts(empty.string());
    // Removed before the check, so a failure leaves no folder behind.
    fs::remove_all(empty);
    EXPECT_NE(listing.find("\nNo serial adapter found (nothing in " + empty.string() +
                           "/serial/by-id, no " + empty.string() + "/ttyUSB* or " + empty.string() +
                           "/ttyACM*).\n"),
              std::string::npos)
        << listing;
}

TEST_F(PortListing, AnOrdinaryAccountLearnsWhichGroupToJoin) {
    DeviceFolder dev;
    Pty adapter;
    // Owned by root and the dialout group, with no access for others. The account used below is
    // neither, so opening the device is refused.
    adapter.Own(0, testsupport::GroupId("dialout"), 0660);
    Map(0, adapter.Slave());
    const std::string listing = testsupport::AsUser(testsupport::kNobody, testsupport::kNobody,
                                                    [&] { return app::ListPorts(dev.Root()); });
    // The row is checked in two pieces because the padding between device and state depends on the
    // longest mapping.
    EXPECT_NE(listing.find("COM1  " + adapter.Slave()), std::string::npos) << listing;
    EXPECT_NE(listing.find("  permission denied: the account must be in group 'dialout', which "
                           "owns " +
                           adapter.Slave() + "\n"),
              std::string::npos)
        << listing;
}

// The program itself answers without a window: no display server is needed for any of this.
TEST(Program, AnswersOnTheCommandLineWithoutADisplay) {
    // Bare names take a variable out of the program's environment, while the NAME=value entries
    // added further down set one.
    const std::vector<std::string> noDisplay = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
    testsupport::Finished version = testsupport::RunToEnd({HT527X_PROGRAM, "--version"}, noDisplay);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("ht527x ") + platform::kVersion + "\n");

    // The simulated display inside the tool is there before the command line is answered.
    std::vector<std::string> environment = noDisplay;
    for (int n = 1; n <= platform::kPortCount; ++n)
        environment.push_back("HT527X_COM" + std::to_string(n) + "=/dev/ht527x-test-missing");
    // COM2 now appears twice in the list. The later entry wins, as the expected listing shows.
    environment.push_back("HT527X_COM2=sim");
    // Gateways: one that takes a connection now, one that refuses.
    testsupport::LoopbackPeer open, gone;
    const std::string refused = gone.Url("mbtcp");
    // The port number stays known, but connections to it are now turned away, which gives COM4 its
    // message.
    gone.Refuse();
    environment.push_back("HT527X_COM3=" + open.Url("tcp"));
    environment.push_back("HT527X_COM4=" + refused);
    const testsupport::Finished list =
        testsupport::RunToEnd({HT527X_PROGRAM, "--list-ports"}, environment);
    EXPECT_EQ(list.status, 0) << list.err;
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    // The missing path has 24 characters and sets the column width, so "sim" is followed by 21
    // spaces of padding and two separators.
    EXPECT_EQ(list.out.rfind("COM1  /dev/ht527x-test-missing  no such device\n"
                             "COM2  sim                       ready\n",
                             0),
              0u)
        << list.out;
    EXPECT_NE(list.out.find("\nCOM3  " + open.Url("tcp")), std::string::npos) << list.out;
    // Running on into the COM4 row ties the "ready" state to COM3, so the same words elsewhere in
    // the listing would not satisfy it.
    EXPECT_NE(list.out.find("  ready: the gateway accepts a connection\nCOM4  " + refused),
              std::string::npos)
        << list.out;
    // The message must name the port number of the gateway that refused, not just report a
    // failure.
    EXPECT_NE(list.out.find("  cannot connect to 127.0.0.1 port " + std::to_string(gone.Port()) +
                            ": connection refused\n"),
              std::string::npos)
        << list.out;

    const testsupport::Finished wrong =
        testsupport::RunToEnd({HT527X_PROGRAM, "--bogus"}, noDisplay);
    // The same status and text as in the in-process test, which shows that the program passes both
    // on unchanged.
    EXPECT_EQ(wrong.status, 2);
    EXPECT_EQ(wrong.out, "");
    EXPECT_EQ(wrong.err, "ht527x: Unknown option 'bogus'.\nTry 'ht527x --help'.\n");
}

// The about window shows the version the command line prints; both come from the build.
TEST(Program, TheAboutWindowShowsTheSameVersion) {
    // No fixture is used here, so the test creates and destroys the forms itself. The check is not
    // fatal, so the forms are destroyed even when the version differs.
    app::CreateForms();
    EXPECT_EQ(Form10->Label3->Text(), std::string("Ver.: ") + platform::kVersion);
    app::DestroyForms();
}

}  // namespace
