// Serial ports on a pseudo-terminal, and the clock that SetSystemTime sets.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ceplat/Serial.h"
#include "ceplat/SysTime.h"
#include "ceplat/Thread.h"
#include "tests/support/TestEnv.h"

namespace {

// A device root whose dev/COM5 and dev/VSP5 lead to the slave of a fresh pty.
class SerialPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test plays the device on the master side. It keeps the slave open as well, to look at
    // the terminal's settings and its queue from outside the port.
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0) << std::strerror(errno);
    std::filesystem::create_directories(env.Native("dev"));
    // The link names have no colon; the port names passed to Open do.
    for (const char* name : {"dev/COM5", "dev/VSP5"}) std::filesystem::create_symlink(ttyname(slave), env.Native(name));
  }
  void TearDown() override {
    // The -1 and INVALID_HANDLE_VALUE markers mean not open. They cover a SetUp that stopped half
    // way and tests that closed something themselves and reset the member.
    if (port != INVALID_HANDLE_VALUE) CloseHandle(port);
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }

  static HANDLE Open(const char16_t* name) {
    return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  }
  static BOOL SetBaud(HANDLE h, DWORD baud) {
    DCB dcb{};
    // Starts from the port's current state, so that only the baud rate differs in what
    // SetCommState receives.
    if (!GetCommState(h, &dcb)) return FALSE;
    dcb.BaudRate = baud;
    return SetCommState(h, &dcb);
  }
  void Send(const std::string& bytes) const {
    // A short write fails too. The ASSERT leaves only this helper, not the test that called it.
    ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Waits until `count` bytes wait unread on the slave side.
  void AwaitInput(int count) const {
    int queued = 0;
    // Polls every 2 ms, up to 500 times, so it gives up after roughly a second. The final check is
    // for equality: extra bytes fail as well.
    for (int i = 0; i < 500 && queued < count; ++i) {
      ASSERT_EQ(ioctl(slave, FIONREAD, &queued), 0);
      if (queued < count) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(queued, count);
  }
  // One ReadFile of up to `size` bytes; the result, the bytes and the last error.
  struct Read {
    BOOL ok;
    std::string bytes;
    DWORD error;
  };
  Read ReadPort(DWORD size) const {
    std::vector<char> buffer(size);
    // Starts at a value no test expects, so a read that leaves the count unset cannot pass for an
    // empty one.
    DWORD got = 12345;
    SetLastError(ERROR_SUCCESS);
    BOOL ok = ReadFile(port, buffer.data(), size, &got, nullptr);
    // Taken straight after ReadFile, before anything else can change it. It was cleared
    // beforehand, so an old error cannot show up here.
    DWORD error = GetLastError();
    return {ok, std::string(buffer.data(), ok ? got : 0), error};
  }

  TestEnv env;
  int master = -1;
  int slave = -1;
  HANDLE port = INVALID_HANDLE_VALUE;
};

TEST_F(SerialPortTest, BothDeviceNamesReadWhatArrivesInPiecesThenNothingWithinTheWait) {
  // The third name differs from the second only in case and must reach the same link.
  for (const char16_t* name : {u"COM5:", u"VSP5:", u"vsp5:"}) {
    SCOPED_TRACE(testing::Message() << "port " << static_cast<char>(name[0]) << static_cast<char>(name[1]));
    port = Open(name);
    ASSERT_NE(port, INVALID_HANDLE_VALUE) << GetLastError();
    int exclusive = 0;
    // The flag belongs to the terminal, not to a descriptor, so what the port set can be read
    // through the test's own slave.
    ASSERT_EQ(ioctl(slave, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1);
    ASSERT_TRUE(SetBaud(port, 9600));

    Send("$GPGGA,1*00\r\n");
    // Takes the first 6 of the 13 bytes sent. The other 7 must stay queued for the next read.
    Read first = ReadPort(6);
    EXPECT_TRUE(first.ok);
    EXPECT_EQ(first.bytes, "$GPGGA");
    // A read may return as soon as some bytes are there. Waiting for all 7 keeps the larger read
    // below from getting only part of them.
    AwaitInput(7);
    Read rest = ReadPort(2048);
    EXPECT_TRUE(rest.ok);
    EXPECT_EQ(rest.bytes, ",1*00\r\n");  // raw: CR and LF arrive unchanged
    // Silence is a success with zero bytes, not an error. This is how a caller tells a quiet
    // device from a lost one.
    Read silent = ReadPort(2048);
    EXPECT_TRUE(silent.ok);
    EXPECT_EQ(silent.bytes, "");

    EXPECT_TRUE(CloseHandle(port));
    // port deliberately still holds the closed handle here: reading from it and closing it again
    // must both fail.
    Read closed = ReadPort(16);
    EXPECT_FALSE(closed.ok);
    EXPECT_EQ(closed.error, static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(CloseHandle(port));
    // Keeps TearDown from closing the handle once more if a later step fails.
    port = INVALID_HANDLE_VALUE;
  }
}

TEST_F(SerialPortTest, BaudRatesSetTheTerminalSpeedAndRawEightNOne) {
  port = Open(u"COM5:");
  ASSERT_NE(port, INVALID_HANDLE_VALUE);
  // speedAfter is the terminal's speed once the row has run. For a refused rate it is that of the
  // last accepted one, so the order of the rows matters: 12345 and 0 must both leave 9600 in
  // place.
  struct Case {
    DWORD baud;
    bool accepted;
    speed_t speedAfter;
  };
  const Case cases[] = {
      {4800, true, B4800}, {9600, true, B9600}, {12345, false, B9600}, {0, false, B9600}, {115200, true, B115200},
  };
  DWORD current = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.baud);
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(SetBaud(port, c.baud), c.accepted ? TRUE : FALSE);
    if (!c.accepted) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
    // Read through the slave, so it shows what the terminal was really given and not what the port
    // remembers.
    termios t;
    ASSERT_EQ(tcgetattr(slave, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), c.speedAfter);
    EXPECT_EQ(cfgetispeed(&t), c.speedAfter);
    // Masking all four settings and comparing with CS8 alone checks eight data bits, no parity,
    // one stop bit and no hardware flow control in one go.
    EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS), static_cast<tcflag_t>(CS8));
    // Line buffering, echo and signal characters would hold back, send back or swallow device
    // data.
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    // With IXON on, the bytes XON and XOFF would vanish from the stream; with ICRNL on, CR would
    // turn into LF.
    EXPECT_EQ(t.c_iflag & (IXON | ICRNL), 0u);
    DCB dcb{};
    ASSERT_TRUE(GetCommState(port, &dcb));
    // The reported rate must also stay at the last accepted one, so a refused call leaves no trace
    // in GetCommState.
    if (c.accepted) current = c.baud;
    EXPECT_EQ(dcb.BaudRate, current);
  }

  // Settings other than 8N1 without flow control are refused.
  DCB dcb{};
  ASSERT_TRUE(GetCommState(port, &dcb));
  EXPECT_EQ(dcb.ByteSize, 8);
  // Each copy changes a single field of an accepted state, so a refusal can only be due to that
  // field.
  DCB parity = dcb;
  parity.Parity = 2;
  DCB sevenBits = dcb;
  sevenBits.ByteSize = 7;
  DCB handshake = dcb;
  handshake.fOutxCtsFlow = 1;
  for (const DCB& refused : {parity, sevenBits, handshake}) EXPECT_FALSE(SetCommState(port, &refused));
}

TEST_F(SerialPortTest, PurgeDropsWaitingInputAndTimeoutsSetTheWait) {
  port = Open(u"COM5:");
  ASSERT_NE(port, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(SetBaud(port, 4800));
  // With both MAXDWORD values a read returns as soon as anything is there and otherwise waits at
  // most the constant, here 100 ms.
  COMMTIMEOUTS timeouts{MAXDWORD, MAXDWORD, 100, 0, 0};
  ASSERT_TRUE(SetCommTimeouts(port, &timeouts));
  EXPECT_TRUE(SetCommMask(port, EV_RXCHAR | EV_ERR));
  EXPECT_TRUE(SetupComm(port, 2048, 2048));

  Send("stale bytes");
  // A purge drops only what has already arrived. Without this wait, late bytes could come in after
  // it and fail the test.
  AwaitInput(11);
  ASSERT_TRUE(PurgeComm(port, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR));
  Read afterPurge = ReadPort(2048);
  EXPECT_TRUE(afterPurge.ok);
  EXPECT_EQ(afterPurge.bytes, "");

  // A zero wait returns at once with whatever is there.
  timeouts.ReadTotalTimeoutConstant = 0;
  ASSERT_TRUE(SetCommTimeouts(port, &timeouts));
  Send("new");
  // Needed because the read below will not wait for the bytes itself.
  AwaitInput(3);
  EXPECT_EQ(ReadPort(2048).bytes, "new");
  Read none = ReadPort(2048);
  EXPECT_TRUE(none.ok);
  EXPECT_EQ(none.bytes, "");
}

TEST_F(SerialPortTest, ClosedMasterMeansThePortIsGone) {
  port = Open(u"COM5:");
  ASSERT_NE(port, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(SetBaud(port, 9600));
  // Closing the master hangs up the terminal that the port still has open. Both members become -1
  // so that TearDown does not close the same descriptor numbers again.
  close(slave);
  slave = -1;
  close(master);
  master = -1;
  // The second read shows that the failure is not reported once and then taken for silence.
  for (int i = 0; i < 2; ++i) {  // it stays gone
    Read r = ReadPort(2048);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
  }
}

TEST_F(SerialPortTest, OpenFailures) {
  env.WriteFile("dev/COM8", "not a terminal");
  // The link exists but its target does not, which must look the same as no device at all.
  std::filesystem::create_symlink(env.Native("dev/nothing"), env.Native("dev/COM9"));
  struct Case {
    const char16_t* name;
    DWORD error;
  };
  // A name needs a known prefix, a digit and a final colon. "COM5" is refused although dev/COM5
  // exists, so the form of the name decides here and not the file.
  const Case cases[] = {
      {u"COM6:", ERROR_FILE_NOT_FOUND},    // no such device
      {u"COM9:", ERROR_FILE_NOT_FOUND},    // its link leads nowhere
      {u"COM8:", ERROR_INVALID_FUNCTION},  // a plain file
      {u"COM5", ERROR_NOT_SUPPORTED},     {u"COM:", ERROR_NOT_SUPPORTED}, {u"COM5:x", ERROR_NOT_SUPPORTED},
      {u"LPT1:", ERROR_NOT_SUPPORTED},    {u"CO", ERROR_NOT_SUPPORTED},   {u"\\dev\\COM5", ERROR_NOT_SUPPORTED},
      {nullptr, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(Open(c.name), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), c.error);
  }
  // Kernel handles still close as before beside ports.
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  EXPECT_TRUE(CloseHandle(event));
  // CloseHandle serves ports and kernel objects alike. The failing SetEvent proves that the event
  // was really closed.
  EXPECT_FALSE(SetEvent(event));
}

// ---- the clock --------------------------------------------------------------

class ClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Replaces the clock for the whole process, so SetSystemTime records its calls instead of
    // changing the machine's time. clockResult is read at each call, so a test can change it
    // midway.
    ceplat::SetClockForTests([this](const SYSTEMTIME& t) {
      calls.push_back(t);
      return clockResult;
    });
  }
  // The installed function captures this fixture and must be gone before the fixture is.
  void TearDown() override { ceplat::SetClockForTests({}); }
  // Replaces the whole settings file, so only the line passed last is in force.
  void Switch(const std::string& line) const {
    env.WriteFile("registry/HKEY_LOCAL_MACHINE/SOFTWARE/Tovira.reg", line + "\n");
  }

  TestEnv env;
  std::vector<SYSTEMTIME> calls;
  BOOL clockResult = TRUE;
};

// The two zeros are the day of the week and the milliseconds.
SYSTEMTIME Time(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second) {
  return SYSTEMTIME{year, month, 0, day, hour, minute, second, 0};
}

TEST_F(ClockTest, OnlyTheSwitchSetToOneReachesTheClock) {
  struct Case {
    const char* registry;  // null: no settings file
    bool set;
  };
  // The row without a file has to come first, since no later row removes the file. The value must
  // be a dword equal to 1: the text "1" and the number 2 both leave the clock alone, while the
  // case of the name does not matter.
  const Case cases[] = {
      {nullptr, false},
      {"SetClockFromGps=dword:0x00000000", false},
      {"SetClockFromGps=dword:0x00000002", false},
      {"SetClockFromGps=sz:1", false},
      {"setclockfromgps=dword:0x00000001", true},
  };
  const SYSTEMTIME fix = Time(2009, 3, 14, 15, 9, 26);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.registry ? c.registry : "(none)");
    if (c.registry) Switch(c.registry);
    calls.clear();
    // Succeeds with the switch off as well, so the caller cannot tell from the result that nothing
    // was set.
    EXPECT_TRUE(SetSystemTime(&fix));
    ASSERT_EQ(calls.size(), c.set ? 1u : 0u);
    if (c.set) {
      // SYSTEMTIME is eight 16-bit fields without padding, so comparing the bytes compares the
      // fields, and the time must arrive unaltered.
      EXPECT_EQ(std::memcmp(&calls[0], &fix, sizeof fix), 0);
    }
  }

  // The clock's own failure is the result.
  clockResult = FALSE;
  // The switch is still on from the last row, so this call does reach the clock and returns its
  // FALSE.
  EXPECT_FALSE(SetSystemTime(&fix));
}

TEST_F(ClockTest, ImpossibleTimesAreRefusedWhetherSwitchedOnOrNot) {
  // Each entry breaks one limit. 2009 is not a leap year, so 29 February is out, April has 30
  // days, and second 60 is refused too.
  const SYSTEMTIME bad[] = {
      Time(2009, 13, 1, 0, 0, 0), Time(2009, 0, 1, 0, 0, 0),  Time(2009, 2, 29, 0, 0, 0), Time(2009, 4, 31, 0, 0, 0),
      Time(2009, 1, 0, 0, 0, 0),  Time(2009, 1, 1, 24, 0, 0), Time(2009, 1, 1, 0, 60, 0), Time(2009, 1, 1, 0, 0, 60),
  };
  // The result is the same with the switch off, so the time has to be checked before the switch
  // can turn the call into a silent success.
  for (const char* line : {"SetClockFromGps=dword:0x00000000", "SetClockFromGps=dword:0x00000001"}) {
    Switch(line);
    for (const SYSTEMTIME& t : bad) {
      SCOPED_TRACE(testing::Message() << line << " " << t.wMonth << "/" << t.wDay << " " << t.wHour << ":" << t.wMinute
                                      << ":" << t.wSecond);
      SetLastError(ERROR_SUCCESS);
      EXPECT_FALSE(SetSystemTime(&t));
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
    EXPECT_FALSE(SetSystemTime(nullptr));
  }
  EXPECT_TRUE(calls.empty());
  // 2008 is a leap year, so this date is real. The switch is still on from the loop's second
  // round, so the clock gets exactly one call.
  const SYSTEMTIME leapDay = Time(2008, 2, 29, 23, 59, 59);
  EXPECT_TRUE(SetSystemTime(&leapDay));
  EXPECT_EQ(calls.size(), 1u);
}

// The default clock, switched off, leaves the machine's clock alone.
TEST(DefaultClock, SwitchedOffChangesNothing) {
  TestEnv env;
  // An empty function puts the default clock back. The fresh TestEnv has had no settings file
  // written to it, so the switch is off.
  ceplat::SetClockForTests({});
  const SYSTEMTIME past = Time(2009, 3, 14, 15, 9, 26);
  EXPECT_TRUE(SetSystemTime(&past));
  EXPECT_GT(time(nullptr), 1600000000);  // still after 2020, not in 2009
}

}  // namespace
