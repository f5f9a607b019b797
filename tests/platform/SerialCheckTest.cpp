// Why a port cannot be opened, as the operator is told: a missing device, one the account may
// not open (checked as an unprivileged child process, since the tests run as root), one held by
// another program, a file that is no terminal, a backend name.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/Serial.h"
#include "tests/support/Devices.h"

using namespace platform;
using testsupport::AsUser;
using testsupport::GroupId;
using testsupport::kNobody;
using testsupport::Pty;

namespace {

// COM1 mapped to `target` while the object lives.
struct Com1 : testsupport::MappedPort {
    explicit Com1(const std::string& target) : MappedPort(0, target) {}
};

std::string CheckCom1() {
    return DescribePortCheck(CheckPort(0));
}

TEST(PortCheck, MissingDeviceNamesTheSystemsReason) {
    Com1 com1("/dev/ht527x-test-no-such-adapter");
    const PortCheck check = CheckPort(0);
    EXPECT_EQ(check.device, "/dev/ht527x-test-no-such-adapter");
    EXPECT_EQ(check.state, PortState::NoDevice);
    EXPECT_EQ(check.error, ENOENT);
    EXPECT_EQ(DescribePortCheck(check), "no such device");
}

TEST(PortCheck, AnOpenableTerminalIsReadyAndStaysFree) {
    Pty pty;
    Com1 com1(pty.Slave());
    const PortCheck check = CheckPort(0);
    EXPECT_EQ(check.state, PortState::Ready);
    EXPECT_EQ(check.error, 0);
    EXPECT_EQ(DescribePortCheck(check), "ready");
    // The check let go of the device: the link can take it.
    EXPECT_NE(OpenSerialPort(0), nullptr);
}

TEST(PortCheck, AFileThatIsNoTerminalIsNotSerial) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("ht527x-not-a-tty-" + std::to_string(getpid())))
            .string();
    std::ofstream(path) << "x";
    Com1 com1(path);
    const PortCheck check = CheckPort(0);
    std::filesystem::remove(path);
    EXPECT_EQ(check.state, PortState::NotSerial);
    EXPECT_EQ(check.error, ENOTTY);
    EXPECT_EQ(DescribePortCheck(check), "not a serial device");
}

TEST(PortCheck, UnprivilegedAccountIsToldWhichGroupToJoin) {
    Pty pty;
    pty.Own(0, GroupId("dialout"), 0660);
    Com1 com1(pty.Slave());
    EXPECT_EQ(
        AsUser(kNobody, kNobody, CheckCom1),
        "permission denied: the account must be in group 'dialout', which owns " + pty.Slave());
    // As root the same device is ready: the difference is the account's.
    EXPECT_EQ(CheckPort(0).state, PortState::Ready);
}

TEST(PortCheck, AGroupGivenAfterTheLoginAsksForANewLogin) {
    // nobody's primary group is nogroup; a process of nobody's running without it is one
    // started before the account got that group.
    Pty pty;
    pty.Own(0, GroupId("nogroup"), 0660);
    Com1 com1(pty.Slave());
    EXPECT_EQ(AsUser(kNobody, GroupId("daemon"), CheckCom1),
              "permission denied: the account was added to group 'nogroup', which owns " +
                  pty.Slave() + ", after this login: log out and in again");
}

TEST(PortCheck, ADeviceOnlyItsOwnerMayOpenSaysWho) {
    Pty pty;
    pty.Own(0, GroupId("dialout"), 0600);
    Com1 com1(pty.Slave());
    EXPECT_EQ(AsUser(kNobody, kNobody, CheckCom1),
              "permission denied: only user 'root' may open " + pty.Slave());
}

TEST(PortCheck, APortThisProgramHoldsIsInUseByIt) {
    Pty pty;
    Com1 com1(pty.Slave());
    const auto held = OpenSerialPort(0);
    ASSERT_NE(held, nullptr);
    const PortCheck check = CheckPort(0);
    EXPECT_EQ(check.state, PortState::Busy);
    EXPECT_EQ(check.holderPid, getpid());
    EXPECT_EQ(DescribePortCheck(check), "in use by this program");
}

// Another process holds the device; root is refused by its lock, an ordinary account already
// by its exclusive mode (TIOCEXCL), and both learn who holds it.
TEST(PortCheck, APortAnotherProgramHoldsNamesThatProgram) {
    Pty pty;
    pty.Own(0, 0, 0666);
    Com1 com1(pty.Slave());
    testsupport::HeldDevice holder(pty.Slave());
    ASSERT_TRUE(holder.Held());
    const std::string expected = "in use by another program (" + holder.Name() + ", pid " +
                                 std::to_string(holder.Pid()) + ")";

    const PortCheck asRoot = CheckPort(0);
    EXPECT_EQ(asRoot.state, PortState::Busy);
    EXPECT_EQ(asRoot.error, EWOULDBLOCK);
    EXPECT_EQ(DescribePortCheck(asRoot), expected);
    EXPECT_EQ(AsUser(kNobody, kNobody,
                     [] {
                         const PortCheck check = CheckPort(0);
                         return std::to_string(check.error == EBUSY) + " " +
                                DescribePortCheck(check);
                     }),
              "1 " + expected);

    holder.Release();
    EXPECT_EQ(CheckPort(0).state, PortState::Ready);
}

TEST(PortCheck, BackendNamesAndPortsOutOfRange) {
    RegisterSerialBackend("ht527x-test-backend", [](int) { return nullptr; });
    {
        Com1 com1("ht527x-test-backend");
        EXPECT_EQ(CheckPort(0).state, PortState::Ready);
    }
    UnregisterSerialBackend("ht527x-test-backend");
    {
        Com1 com1("ht527x-test-backend");
        EXPECT_EQ(CheckPort(0).state, PortState::NoDevice);
        EXPECT_EQ(CheckCom1(),
                  "no such device: 'ht527x-test-backend' is neither a device path nor a backend "
                  "of this program");
    }
    EXPECT_EQ(DescribePortCheck(CheckPort(kPortCount)), "no such port");
    EXPECT_EQ(DescribePortCheck(CheckPort(-1)), "no such port");
}

// The reading of the system's errors shared by the open and the check, including a serial slot
// with no chip behind it, which no machine of the test suite has.
TEST(PortCheck, EachStepsErrorsReadAsTheOperatorNeedsThem) {
    struct Case {
        OpenStep step;
        int error;
        PortState state;
    };
    const Case cases[] = {
        {OpenStep::Open, ENOENT, PortState::NoDevice},
        {OpenStep::Open, ENXIO, PortState::NoDevice},
        {OpenStep::Open, ENODEV, PortState::NoDevice},
        {OpenStep::Open, EACCES, PortState::PermissionDenied},
        {OpenStep::Open, EPERM, PortState::PermissionDenied},
        {OpenStep::Open, EBUSY, PortState::Busy},
        {OpenStep::Open, EIO, PortState::Failed},
        {OpenStep::Terminal, ENOTTY, PortState::NotSerial},
        {OpenStep::Terminal, EIO, PortState::NoDevice},
        {OpenStep::Lock, EWOULDBLOCK, PortState::Busy},
        {OpenStep::Lock, ENOLCK, PortState::Failed},
        {OpenStep::Lines, EIO, PortState::NoDevice},
        {OpenStep::Lines, ENOTTY, PortState::Ready},
        {OpenStep::Lines, EINVAL, PortState::Ready},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StateAfterFailure(c.step, c.error), c.state)
            << "step " << static_cast<int>(c.step) << ", errno " << c.error;

    PortCheck noChip;
    noChip.device = "/dev/ttyS3";
    noChip.state = PortState::NoDevice;
    noChip.error = EIO;
    EXPECT_EQ(DescribePortCheck(noChip),
              "no such device: no serial hardware answers at /dev/ttyS3");
    PortCheck other;
    other.state = PortState::Failed;
    other.error = EIO;
    EXPECT_EQ(DescribePortCheck(other), "input/output error");
}

// A failed open keeps its reason for the windows and says it on standard error in one line.
TEST(PortCheck, AFailedOpenKeepsItsReasonAndSaysItOnStandardError) {
    Pty pty;
    pty.Own(0, GroupId("dialout"), 0660);
    Com1 com1(pty.Slave());
    const std::string line = AsUser(kNobody, kNobody, [] {
        int err[2];
        if (pipe(err) != 0) return std::string("no pipe");
        dup2(err[1], STDERR_FILENO);
        close(err[1]);
        const bool opened = OpenSerialPort(0) != nullptr;
        const PortCheck why = LastOpenFailure();
        char buffer[512];
        const ssize_t n = read(err[0], buffer, sizeof buffer);
        return std::to_string(opened) + std::to_string(static_cast<int>(why.state)) + " " +
               std::to_string(why.error == EACCES) + " " + why.group + "\n" +
               std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
    });
    EXPECT_EQ(line,
              "0" + std::to_string(static_cast<int>(PortState::PermissionDenied)) + " 1 dialout\n" +
                  program_invocation_short_name + ": cannot open COM1 (" + pty.Slave() +
                  "): permission denied: the account must be in group 'dialout', which owns " +
                  pty.Slave() + "\n");

    Com1 missing("/dev/ht527x-test-no-such-adapter");
    testing::internal::CaptureStderr();
    EXPECT_EQ(OpenSerialPort(0), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string(program_invocation_short_name) +
                  ": cannot open COM1 (/dev/ht527x-test-no-such-adapter): no such device\n");
    EXPECT_EQ(LastOpenFailure().state, PortState::NoDevice);
    EXPECT_EQ(LastOpenFailure().device, "/dev/ht527x-test-no-such-adapter");
}

}  // namespace
