// The link: LAN status from the interface table, and the dial-up state machine
// over a scripted dial-up backend.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "ceplat/Ras.h"
#include "tests/remote/RaTestSupport.h"
#include "tests/support/DeviceTree.h"
#include "tests/support/TestConsole.h"

namespace {

// One module object serves every case, so each look must answer from the table and settings as
// they stand at that moment, not from those read for the case before.
TEST(RaLink, LanStatusFollowsTheInterfaceTable) {
  DeviceTree env;
  Ra ra(env);
  ASSERT_EQ(ra.Init(RA_LINK_LAN), 1);
  // A row of the table is interface index, type and operational state. Type 6 is Ethernet, and the
  // first seven cases vary only the state: 5 and 4 count as up, 0 leaves the answer to the probe
  // host, and the others are down.
  struct Case {
    const char* rows;
    const char16_t* probe;
    int32_t status;
  };
  // Rows are ranked by index, not by place in the file, and a later one does not make up for the
  // first: with "4 6 2" and "9 6 5", index 4 decides and the link is down although 9 is up.
  const Case cases[] = {
      {"2 6 5\n", u"", LINK_UP},
      {"2 6 4\n", u"", LINK_UP},
      {"2 6 3\n", u"", LINK_DOWN},
      {"2 6 2\n", u"", LINK_DOWN},
      {"2 6 1\n", u"", LINK_DOWN},
      {"2 6 9\n", u"", LINK_DOWN},
      {"2 6 0\n", u"", LINK_DOWN},                                     // unknown and nothing to probe
      {"2 6 0\n", u"localhost", LINK_UP},                              // unknown, but the probe host resolves
      {"", u"", LINK_DOWN},                                            // no interfaces
      {"1 24 5\n3 71 5\n7 23 5\n", u"", LINK_DOWN},                    // loopback, wireless, PPP: no Ethernet
      {"junk\n2 6\n2 6 5 7\n-2 6 5\n2 x 5\n\n9 6 5\n", u"", LINK_UP},  // bad lines skipped
      {"9 6 2\n4 6 5\n", u"", LINK_UP},                                // the lowest index comes first
      {"4 6 2\n9 6 5\n", u"", LINK_DOWN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    SetInterfaces(env, c.rows);
    // Written for each case, even when empty, so that the "localhost" of one case cannot answer
    // for the next.
    SetNetworkSetting(u"ProbeHost", c.probe);
    EXPECT_EQ(ra.GetLinkStatus(), c.status);
  }
  // A table file that cannot be read is no table.
  SetNetworkSetting(u"InterfaceFile", u"\\net\\missing.txt");
  EXPECT_EQ(ra.GetLinkStatus(), LINK_DOWN);
  // With a LAN link there is nothing to dial: the link operations answer 1 even while the status
  // is down, and the calls that only make sense for dial-up answer RA_NOT_DIALUP.
  EXPECT_EQ(ra.CheckPeer(), 1);
  EXPECT_EQ(ra.LinkUp(), 1);
  EXPECT_EQ(ra.LinkDown(), 1);
  EXPECT_EQ(ra.GetDeviceType(), RA_NOT_DIALUP);
  EXPECT_EQ(ra.SetDialParams(u"e", u"u", u"p"), RA_NOT_DIALUP);
}

TEST(RaLink, StatusTextsGoToTheLog) {
  DeviceTree env;
  TestConsole console;
  Ra ra(env);
  ASSERT_EQ(ra.Init(RA_LINK_LAN), 1);
  // State 2 must be logged as DISCONNECTED and state 5 as OPERATIONAL. Both texts come from a
  // status look, so GetLinkStatus has to run before each wait.
  SetInterfaces(env, "2 6 2\n");
  EXPECT_EQ(ra.GetLinkStatus(), LINK_DOWN);
  EXPECT_TRUE(console.WaitForPart(u"{RA}IF_OPER_STATUS_DISCONNECTED\n"));
  SetInterfaces(env, "2 6 5\n");
  EXPECT_EQ(ra.GetLinkStatus(), LINK_UP);
  EXPECT_TRUE(console.WaitForPart(u"{RA}IF_OPER_STATUS_OPERATIONAL\n"));
}

// The interface table is kept between looks while its files stay as they are: a
// table rewritten in place, a setting that names another file and a file removed
// are all seen by the next look, at once or after the files settled.
TEST(RaLink, StatusFollowsChangesOfItsFiles) {
  DeviceTree env;
  Ra ra(env);
  ASSERT_EQ(ra.Init(RA_LINK_LAN), 1);
  // Leaves the files alone for 250 ms, so that the change that follows meets a table that has been
  // at rest. The round without the pause changes a file right after it was written and read.
  const auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(250)); };
  for (bool settled : {false, true}) {
    SCOPED_TRACE(settled ? "settled" : "at once");
    SetInterfaces(env, "2 6 5\n");
    if (settled) settle();
    EXPECT_EQ(ra.GetLinkStatus(), LINK_UP);
    // The second look finds nothing changed and must repeat the answer.
    EXPECT_EQ(ra.GetLinkStatus(), LINK_UP);
    // Both texts are six bytes long, so the size cannot give the change away.
    env.WriteFile("net/interfaces.txt", "2 6 2\n");  // same size, same name
    EXPECT_EQ(ra.GetLinkStatus(), LINK_DOWN);
    if (settled) settle();
    env.WriteFile("net/other.txt", "3 6 5\n");
    // The old file stays in place and still says down, so only following the setting to the new
    // file gives up.
    SetNetworkSetting(u"InterfaceFile", u"\\net\\other.txt");
    EXPECT_EQ(ra.GetLinkStatus(), LINK_UP);
    if (settled) settle();
    std::filesystem::remove(env.Native("net/other.txt"));
    EXPECT_EQ(ra.GetLinkStatus(), LINK_DOWN);
  }
}

// The kept table is watched by this process alone: a child process that asks for the
// status after a change reads the table afresh and leaves the change reported to the
// parent as well.
TEST(RaLink, AChildProcessLeavesTheChangeToItsParent) {
  DeviceTree env;
  Ra ra(env);
  ASSERT_EQ(ra.Init(RA_LINK_LAN), 1);
  SetInterfaces(env, "2 6 5\n");
  ASSERT_EQ(ra.GetLinkStatus(), LINK_UP);
  // Looking twice before the change makes sure that the parent has a kept table when it forks.
  ASSERT_EQ(ra.GetLinkStatus(), LINK_UP);
  // Changed before the fork and not looked at by the parent, so the change is still pending in
  // both processes.
  env.WriteFile("net/interfaces.txt", "2 6 2\n");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child reports through its exit code. _exit skips destructors and exit handlers, so the
  // child does not tear down the device tree that the parent goes on using.
  if (child == 0) _exit(ra.GetLinkStatus() == LINK_DOWN ? 0 : 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Asked only after the child has ended: had the child's look used up the notice of the change,
  // the parent would still answer up from its kept table.
  EXPECT_EQ(ra.GetLinkStatus(), LINK_DOWN);
}

TEST(RaLink, SystemInterfaceTableIsReadable) {
  // Without the setting the table comes from the system; it has at least the
  // loopback interface.
  TestEnv env;
  // The usual two calls: with no buffer and size 0 the first one fails but stores the number of
  // bytes needed, and the second fills a buffer of that size.
  ULONG size = 0;
  ASSERT_EQ(GetIfTable(nullptr, &size, FALSE), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  std::vector<uint8_t> buffer(size);
  auto* table = reinterpret_cast<MIB_IFTABLE*>(buffer.data());
  ASSERT_EQ(GetIfTable(table, &size, FALSE), 0u);
  ASSERT_GE(table->dwNumEntries, 1u);
  bool loopback = false;
  for (DWORD i = 0; i < table->dwNumEntries; ++i) {
    MIB_IFROW row{};
    // GetIfEntry finds the row by its index, the only field set beforehand; the type it fills in
    // must agree with the table's.
    row.dwIndex = table->table[i].dwIndex;
    ASSERT_EQ(GetIfEntry(&row), 0u);
    EXPECT_EQ(row.dwType, table->table[i].dwType);
    if (row.dwType == IF_TYPE_SOFTWARE_LOOPBACK) loopback = true;
  }
  EXPECT_TRUE(loopback);
  MIB_IFROW none{};
  none.dwIndex = 0xFFFFFFF0u;
  EXPECT_EQ(GetIfEntry(&none), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// ---- dial-up

// A phone book with one entry and a dialler whose steps the test releases.
class FakeRas : public ceplat::RasBackend {
 public:
  // ERROR_ALREADY_EXISTS is the good answer here: it says that the phone book has the entry. Only
  // "Office" is in it.
  DWORD ValidateEntryName(const char16_t* entry) override {
    return std::u16string(entry) == u"Office" ? DWORD{ERROR_ALREADY_EXISTS} : DWORD{ERROR_CANNOT_FIND_PHONEBOOK_ENTRY};
  }
  DWORD GetEntryDialParams(RASDIALPARAMS* p, BOOL* stored) override {
    if (paramsFail) return 2;
    ceplat::CopyText(p->szPhoneNumber, RAS_MaxPhoneNumber + 1, u"0123");
    ceplat::CopyText(p->szUserName, UNLEN + 1, u"stored-user");
    ceplat::CopyText(p->szPassword, PWLEN + 1, u"stored-pass");
    *stored = TRUE;
    return 0;
  }
  // Records the call and wakes waiters before it blocks, so a test can look at the link in the
  // middle of a dial. The wait gives up mu, which lets Release in. The handle is set even when
  // dialResult is an error, so a failed dial also leaves something to hang up.
  DWORD Dial(const RASDIALPARAMS* p, HRASCONN* c) override {
    std::unique_lock lock(mu);
    ++dials;
    dialUser = p->szUserName;
    dialPassword = p->szPassword;
    dialEntry = p->szEntryName;
    cv.notify_all();
    cv.wait(lock, [&] { return dialReleased; });
    *c = reinterpret_cast<HRASCONN>(0x77);
    return dialResult;
  }
  DWORD HangUp(HRASCONN) override {
    std::unique_lock lock(mu);
    ++hangups;
    cv.notify_all();
    cv.wait(lock, [&] { return hangupReleased; });
    return hangupResult;
  }
  // 0x77 is the dialled connection and 0x100 upwards are the listed ones. ERROR_INVALID_HANDLE
  // tells the poll after a hang-up that the connection is gone; neverGone holds that answer back.
  DWORD GetConnectStatus(HRASCONN c, RASCONNSTATUS* s) override {
    std::lock_guard lock(mu);
    ++statusPolls;
    if (c == reinterpret_cast<HRASCONN>(0x77) && neverGone) return 0;
    for (size_t i = 0; i < devices.size(); ++i) {
      if (c == reinterpret_cast<HRASCONN>(0x100 + i)) {
        ceplat::CopyText(s->szDeviceType, RAS_MaxDeviceType + 1, devices[i].c_str());
        return 0;
      }
    }
    return ERROR_INVALID_HANDLE;
  }
  // On entry *count is the room in the list, on return the number filled. With eleven devices and
  // room for ten, the handles 0x100 to 0x109 are given and the eleventh is dropped.
  DWORD EnumConnections(RASCONN* list, DWORD* count) override {
    std::lock_guard lock(mu);
    DWORD n = std::min<DWORD>(*count, static_cast<DWORD>(devices.size()));
    for (DWORD i = 0; i < n; ++i) list[i].hrasconn = reinterpret_cast<HRASCONN>(0x100 + i);
    *count = n;
    return 0;
  }

  // `ready` runs with mu held, so it may read the counters directly but must not lock mu itself.
  // After ten seconds the result is false, so a lost call fails the test instead of hanging it.
  bool WaitFor(const std::function<bool()>& ready) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(10), ready);
  }
  // Only opens gates: false leaves a gate as it is. To close one, a test sets the field itself.
  void Release(bool dial, bool hangup) {
    std::lock_guard lock(mu);
    dialReleased = dialReleased || dial;
    hangupReleased = hangupReleased || hangup;
    cv.notify_all();
  }

  std::mutex mu;
  std::condition_variable cv;
  bool dialReleased = true, hangupReleased = true, paramsFail = false, neverGone = false;
  DWORD dialResult = 0, hangupResult = 0;
  int dials = 0, hangups = 0, statusPolls = 0;
  std::u16string dialUser, dialPassword, dialEntry;
  std::vector<std::u16string> devices;
};

// Collects what the dial-up threads tell.
struct Listener {
  // Must stay the first member: Of gets from the LinkListener pointer back to the Listener by a
  // cast alone.
  LinkListener base{&kOps};
  std::mutex mu;
  std::condition_variable cv;
  std::vector<int32_t> states, errors;

  static Listener* Of(LinkListener* l) { return reinterpret_cast<Listener*>(l); }
  static void Reserved(LinkListener*) {}
  static void OnState(LinkListener* l, int32_t s) {
    std::lock_guard lock(Of(l)->mu);
    Of(l)->states.push_back(s);
    Of(l)->cv.notify_all();
  }
  static void OnError(LinkListener* l, int32_t e) {
    std::lock_guard lock(Of(l)->mu);
    Of(l)->errors.push_back(e);
    Of(l)->cv.notify_all();
  }
  static constexpr LinkListenerOps kOps{Reserved, OnState, OnError};
  // The counts are minimums over all that was collected since the last clear, so a second event is
  // awaited as 2, not 1.
  bool WaitCount(size_t states_, size_t errors_) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(10),
                       [&] { return states.size() >= states_ && errors.size() >= errors_; });
  }
};

class RaDialUp : public ::testing::Test {
 protected:
  void SetUp() override {
    SetInterfaces(env_, "2 6 2\n");  // the LAN is down
    ceplat::SetRasBackendForTest(fake_);
    ASSERT_EQ(ra_.Init(RA_LINK_RAS_ONLY), 1);
    ASSERT_EQ(ra_.SetListener(&listener_.base), 1);
  }
  void TearDown() override {
    // Both gates open first, so that a thread still blocked in Dial or HangUp can finish when the
    // module is shut down; the backend is taken away last.
    fake_->Release(true, true);
    ra_.Term();
    ceplat::SetRasBackendForTest(nullptr);
  }
  DeviceTree env_;
  std::shared_ptr<FakeRas> fake_ = std::make_shared<FakeRas>();
  Listener listener_;
  // Declared last and so destroyed first, while the listener, the backend and the device tree it
  // uses still exist.
  Ra ra_{env_};
};

TEST_F(RaDialUp, EntryProblemsLeaveTheLinkDown) {
  EXPECT_EQ(ra_.LinkUp(), RA_ENTRY_INVALID);  // no entry set
  EXPECT_EQ(ra_.GetLinkStatus(), LINK_DOWN);
  ASSERT_EQ(ra_.SetEntryName(u"Home"), 1);
  EXPECT_EQ(ra_.LinkUp(), RA_ENTRY_INVALID);  // not in the phone book
  EXPECT_EQ(ra_.GetLinkStatus(), LINK_DOWN);
  ASSERT_EQ(ra_.SetEntryName(u"Office"), 1);
  fake_->paramsFail = true;
  EXPECT_EQ(ra_.LinkUp(), RA_ENTRY_INVALID);  // parameters unreadable
  EXPECT_EQ(ra_.GetLinkStatus(), LINK_DOWN);
  // A null name is accepted and clears the entry. The parameters are readable again by then, so
  // the refusal that follows comes from the missing name.
  ASSERT_EQ(ra_.SetEntryName(nullptr), 1);
  fake_->paramsFail = false;
  EXPECT_EQ(ra_.LinkUp(), RA_ENTRY_INVALID);
  EXPECT_EQ(fake_->dials, 0);
  EXPECT_EQ(ra_.CheckPeer(), RA_PEER_CHECK_FAILED);
}

TEST_F(RaDialUp, DialAndHangUpWithTransitionsRefused) {
  ASSERT_EQ(ra_.SetDialParams(u"Office", u"me", u"secret"), 1);
  fake_->Release(false, false);
  // The gates are open by default; closing them holds the link in its dialling and hanging-up
  // states long enough to check them.
  fake_->dialReleased = false;
  fake_->hangupReleased = false;
  EXPECT_EQ(ra_.LinkDown(), 1);  // already down
  EXPECT_EQ(ra_.LinkUp(), RA_STARTED);
  // LinkUp returns before the dial is done, so the recorded user, password and entry may be read
  // only after this wait.
  ASSERT_TRUE(fake_->WaitFor([&] { return fake_->dials == 1; }));
  EXPECT_EQ(ra_.GetLinkStatus(), LINK_DIALLING);
  EXPECT_EQ(ra_.CheckPeer(), 1);
  EXPECT_EQ(ra_.LinkUp(), RA_BUSY);
  EXPECT_EQ(fake_->dialUser, u"me");
  EXPECT_EQ(fake_->dialPassword, u"secret");
  EXPECT_EQ(fake_->dialEntry, u"Office");
  // Opens the dial gate alone; the hang-up further down must still block.
  fake_->Release(true, false);
  ASSERT_TRUE(listener_.WaitCount(1, 0));
  EXPECT_EQ(listener_.states, std::vector<int32_t>{LINK_UP});
  EXPECT_EQ(ra_.GetLinkStatus(), LINK_UP);
  EXPECT_EQ(ra_.LinkUp(), 1);  // already up

  EXPECT_EQ(ra_.LinkDown(), RA_STARTED);
  ASSERT_TRUE(fake_->WaitFor([&] { return fake_->hangups == 1; }));
  EXPECT_EQ(ra_.GetLinkStatus(), LINK_HANGING_UP);
  EXPECT_EQ(ra_.LinkDown(), RA_BUSY);
  EXPECT_EQ(ra_.LinkUp(), RA_BUSY);
  fake_->Release(false, true);
  ASSERT_TRUE(listener_.WaitCount(2, 0));
  // The listener hears only where the link ended up; the states in between show in GetLinkStatus
  // alone.
  EXPECT_EQ(listener_.states, (std::vector<int32_t>{LINK_UP, LINK_DOWN}));
  EXPECT_TRUE(listener_.errors.empty());
  EXPECT_EQ(ra_.GetLinkStatus(), LINK_DOWN);
  EXPECT_EQ(ra_.LinkDown(), 1);
}

TEST_F(RaDialUp, StoredParametersAreUsedWhenNoneWereGiven) {
  ASSERT_EQ(ra_.SetEntryName(u"Office"), 1);
  EXPECT_EQ(ra_.LinkUp(), RA_STARTED);
  ASSERT_TRUE(listener_.WaitCount(1, 0));
  EXPECT_EQ(fake_->dialUser, u"stored-user");
  EXPECT_EQ(fake_->dialPassword, u"stored-pass");
}

TEST_F(RaDialUp, DialFailureReachesTheListener) {
  ASSERT_EQ(ra_.SetEntryName(u"Office"), 1);
  fake_->dialResult = 678;
  EXPECT_EQ(ra_.LinkUp(), RA_STARTED);
  // The dialler's own number is passed on unchanged, with no state beside it. The hang-up count is
  // checked without another wait, so the hang-up has to come before the report.
  ASSERT_TRUE(listener_.WaitCount(0, 1));
  EXPECT_EQ(listener_.errors, std::vector<int32_t>{678});
  EXPECT_TRUE(listener_.states.empty());
  EXPECT_EQ(ra_.GetLinkStatus(), LINK_DOWN);
  EXPECT_EQ(fake_->hangups, 1);  // the handle that came back is hung up
}

TEST_F(RaDialUp, HangUpOutcomes) {
  struct Case {
    DWORD hangupResult;
    bool neverGone;
    std::vector<int32_t> errors;
  };
  // Error 2 stands for a refused hang-up and 3 for a connection that stays. In both cases the link
  // still ends down, and the next case can dial again.
  const Case cases[] = {
      {0, false, {}},                     // gone at the first poll
      {ERROR_INVALID_HANDLE, false, {}},  // already closed
      {5, false, {2}},                    // the hang-up failed
      {0, true, {3}},                     // still there after 35 polls
  };
  ASSERT_EQ(ra_.SetEntryName(u"Office"), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hangupResult);
    {
      // The waits below count from zero in each case, and the lists are shared with the module's
      // threads, hence the lock.
      std::lock_guard lock(listener_.mu);
      listener_.states.clear();
      listener_.errors.clear();
    }
    fake_->hangupResult = c.hangupResult;
    fake_->neverGone = c.neverGone;
    ASSERT_EQ(ra_.LinkUp(), RA_STARTED);
    ASSERT_TRUE(listener_.WaitCount(1, 0));
    ASSERT_EQ(ra_.LinkDown(), RA_STARTED);
    ASSERT_TRUE(listener_.WaitCount(2, c.errors.size()));
    EXPECT_EQ(listener_.states, (std::vector<int32_t>{LINK_UP, LINK_DOWN}));
    EXPECT_EQ(listener_.errors, c.errors);
    EXPECT_EQ(ra_.GetLinkStatus(), LINK_DOWN);
  }
}

TEST_F(RaDialUp, DeviceTypeOfTheLastConnection) {
  struct Case {
    std::vector<std::u16string> devices;
    int32_t type;
  };
  // The last connection listed decides, so "vpn" then "modem" gives modem. An unknown type gives
  // 0, the same as no connection.
  const Case cases[] = {
      {{}, 0},
      {{u"modem"}, RA_DEVICE_MODEM},
      {{u"direct"}, RA_DEVICE_DIRECT},
      {{u"isdn"}, RA_DEVICE_ISDN},
      {{u"x25"}, RA_DEVICE_X25},
      {{u"vpn"}, RA_DEVICE_VPN},
      {{u"serial"}, 0},
      {{u"vpn", u"modem"}, RA_DEVICE_MODEM},
      {{u"modem", u"vpn", u"isdn", u"x25", u"direct", u"modem", u"vpn", u"isdn", u"x25", u"direct", u"modem"},
       RA_DEVICE_DIRECT},  // room for ten
  };
  for (const Case& c : cases) {
    fake_->devices = c.devices;
    EXPECT_EQ(ra_.GetDeviceType(), c.type);
  }
}

TEST(RaLink, ProgramLinkAnswersUpWithoutDialling) {
  DeviceTree env;
  SetInterfaces(env, "2 6 5\n");
  auto fake = std::make_shared<FakeRas>();
  ceplat::SetRasBackendForTest(fake);
  {
    // The inner scope ends this object before its backend is taken away.
    Ra ra(env);
    ASSERT_EQ(ra.Init(RA_MODE_PROGRAM), 1);
    ASSERT_EQ(ra.SetEntryName(u"Office"), 1);
    EXPECT_EQ(ra.GetLinkStatus(), LINK_UP);
    EXPECT_EQ(ra.LinkUp(), 1);
    EXPECT_EQ(ra.CheckPeer(), 1);
    SetInterfaces(env, "2 6 2\n");
    EXPECT_EQ(ra.GetLinkStatus(), LINK_DOWN);  // its own state: never dialled
  }
  EXPECT_EQ(fake->dials, 0);
  ceplat::SetRasBackendForTest(nullptr);
  // The device's own backend has no entries and no connections.
  Ra ra(env);
  // The LAN is still down from the table written above, so LinkUp now turns to dial-up, where
  // "Office" is unknown to the device's own backend.
  ASSERT_EQ(ra.Init(RA_MODE_PROGRAM), 1);
  ASSERT_EQ(ra.SetEntryName(u"Office"), 1);
  EXPECT_EQ(ra.LinkUp(), RA_ENTRY_INVALID);
  EXPECT_EQ(ra.GetDeviceType(), 0);
}

}  // namespace
