// Helpers of the remote access tests: Relavo.so loaded through the module binding and
// driven by slot number, the network settings of a private device root, and a server set-up.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>

#include "ceplat/NetLink.h"
#include "ceplat/Registry.h"
#include "ceplat/Text.h"
#include "include/RelavoApi.h"
#include "tests/support/DeviceTree.h"
#include "tests/support/ModuleLibrary.h"
#include "tests/support/TestEnv.h"
#include "tools/testserver/TestServer.h"

// Writes a text value of the network settings key.
inline void SetNetworkSetting(const char16_t* name, const std::u16string& value) {
  HKEY key = nullptr;
  ASSERT_EQ(
      RegCreateKeyExW(HKEY_LOCAL_MACHINE, kNetworkSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
      ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>((value.size() + 1) * 2)),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

// The interface table comes from "net/interfaces.txt" below the device root.
inline void SetInterfaces(const TestEnv& env, const std::string& lines) {
  env.WriteFile("net/interfaces.txt", lines);
  SetNetworkSetting(u"InterfaceFile", u"\\net\\interfaces.txt");
}

// One module object of Relavo.so, loaded from the test's device tree through the
// module binding. Every operation goes through the slot of its number.
class Ra {
 public:
  explicit Ra(const DeviceTree& tree) : lib_(tree, "Relavo.so") {
    if (lib_.ok()) obj_ = lib_.module();
  }
  Ra(const Ra&) = delete;
  Ra& operator=(const Ra&) = delete;

  RaObject* object() const { return obj_; }
  HMODULE library() const { return lib_.library(); }

  template <size_t N, typename Fn, typename... Args>
  auto Call(Fn RaOps::*, Args... args) const {
    static_assert(N < kRaSlotCount);
    void* const* slots = static_cast<void* const*>(obj_->ops);
    return reinterpret_cast<Fn>(slots[N])(obj_, args...);
  }

  uint32_t GetVersion() const { return reinterpret_cast<uint32_t (*)(RaObject*)>(Slots()[0])(obj_); }
  const char16_t* GetDescription() const { return reinterpret_cast<const char16_t* (*)(RaObject*)>(Slots()[1])(obj_); }
  int32_t Query(int32_t code) const {
    return reinterpret_cast<int32_t (*)(RaObject*, int32_t)>(Slots()[2])(obj_, code);
  }
  void Reserved() const { reinterpret_cast<void (*)(RaObject*)>(Slots()[3])(obj_); }

  int32_t Init(uint32_t mode, int32_t param = 0) const { return Call<5>(&RaOps::Init, mode, param); }
  int32_t SetListener(LinkListener* l) const { return Call<6>(&RaOps::SetListener, l); }
  int32_t Term() const { return Call<7>(&RaOps::Term); }
  int32_t GetLastError() const { return Call<8>(&RaOps::GetLastError); }
  int32_t GetLinkStatus() const { return Call<9>(&RaOps::GetLinkStatus); }
  int32_t CheckPeer() const { return Call<10>(&RaOps::CheckPeer); }
  int32_t LinkUp() const { return Call<11>(&RaOps::LinkUp); }
  int32_t LinkDown() const { return Call<12>(&RaOps::LinkDown); }
  int32_t SetLinkParams(int32_t a, int32_t b) const { return Call<13>(&RaOps::SetLinkParams, a, b); }
  int32_t SetEntryName(const char16_t* e) const { return Call<14>(&RaOps::SetEntryName, e); }
  int32_t GetTransportState() const { return Call<15>(&RaOps::GetTransportState); }
  int32_t SetServer(const char16_t* host, int32_t port) const { return Call<16>(&RaOps::SetServer, host, port); }
  int32_t Connect() const { return Call<17>(&RaOps::Connect); }
  int32_t Disconnect() const { return Call<18>(&RaOps::Disconnect); }
  int32_t GetSessionState() const { return Call<19>(&RaOps::GetSessionState); }
  int32_t CheckTunnel(int32_t n) const { return Call<20>(&RaOps::CheckTunnel, n); }
  int32_t OpenTunnel(int32_t n) const { return Call<21>(&RaOps::OpenTunnel, n); }
  int32_t CloseTunnel(int32_t n) const { return Call<22>(&RaOps::CloseTunnel, n); }
  int32_t SetResponseWaitCount(int32_t n) const { return Call<23>(&RaOps::SetResponseWaitCount, n); }
  int32_t RequestToFile(const void* d, int32_t n, mFile* f) const { return Call<24>(&RaOps::RequestToFile, d, n, f); }
  int32_t Request(const void* d, int32_t n, uint8_t** out, int32_t* len, int32_t want) const {
    return Call<25>(&RaOps::Request, d, n, out, len, want);
  }
  int32_t HttpGet(const char16_t* path, int32_t keep, uint8_t** out, int32_t* len) const {
    return Call<26>(&RaOps::HttpGet, path, keep, out, len);
  }
  int32_t SetBrxCode(const char* c) const { return Call<27>(&RaOps::SetBrxCode, c); }
  int32_t SetServiceCode(const char* c) const { return Call<28>(&RaOps::SetServiceCode, c); }
  int32_t BrxRequest(const char* code, const void* d, int32_t n, uint8_t** out, int32_t* len) const {
    return Call<29>(&RaOps::BrxRequest, code, d, n, out, len);
  }
  int32_t SetBrxPrefix(const void* d, int32_t n, int32_t skip) const {
    return Call<30>(&RaOps::SetBrxPrefix, d, n, skip);
  }
  int32_t GetBrxPrefix(int32_t* n, int32_t* skip) const { return Call<31>(&RaOps::GetBrxPrefix, n, skip); }
  int32_t IsBusy() const { return Call<32>(&RaOps::IsBusy); }
  int32_t Cancel() const { return Call<33>(&RaOps::Cancel); }
  int32_t GetDeviceType() const { return Call<34>(&RaOps::GetDeviceType); }
  int32_t HttpRequest(const char16_t* method, const char16_t* path, const void* body, int32_t n, int32_t keep,
                      uint8_t** out, int32_t* len) const {
    return Call<35>(&RaOps::HttpRequest, method, path, body, n, keep, out, len);
  }
  int32_t SetParam(int32_t v) const { return Call<36>(&RaOps::SetParam, v); }
  int32_t SetDialParams(const char16_t* e, const char16_t* u, const char16_t* p) const {
    return Call<37>(&RaOps::SetDialParams, e, u, p);
  }
  int32_t SetBinaryId(const char16_t* id) const { return Call<38>(&RaOps::SetBinaryId, id); }
  int32_t SetBinaryFields(const char16_t* a, const char16_t* b) const {
    return Call<39>(&RaOps::SetBinaryFields, a, b);
  }
  int32_t BinaryRequest(const void* d, int32_t n, uint8_t** out, int32_t* len) const {
    return Call<40>(&RaOps::BinaryRequest, d, n, out, len);
  }
  int32_t SetLogFolder(const char16_t* f) const { return Call<41>(&RaOps::SetLogFolder, f); }
  int32_t FreeBuffer(void* b) const { return Call<42>(&RaOps::FreeBuffer, b); }

  // Request with want-reply 1; the reply is copied out and its buffer freed.
  int32_t Exchange(const std::string& body, std::string* reply) const {
    uint8_t* out = nullptr;
    int32_t len = 0;
    int32_t r = Request(body.data(), static_cast<int32_t>(body.size()), &out, &len, 1);
    if (reply) reply->assign(out ? reinterpret_cast<const char*>(out) : "", out ? static_cast<size_t>(len) : 0);
    if (r != 1 && r != 0) {
      EXPECT_EQ(out, nullptr);
      EXPECT_EQ(len, 0);
    }
    FreeBuffer(out);
    return r;
  }

 private:
  void* const* Slots() const { return static_cast<void* const*>(obj_->ops); }
  ModuleLibrary<RaObject, RaOps> lib_;
  RaObject* obj_ = nullptr;
};

// A module object set up as the program does it (1025, the server's host and
// port) over a private device root whose interface table shows Ethernet up.
class RaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetInterfaces(env_, "1 24 5\n2 6 5\n");
    ASSERT_NE(ra_.object(), nullptr);
    ASSERT_EQ(ra_.Init(RA_MODE_PROGRAM, 0), 1);
  }
  // Starts a server of the mode and points the module at it.
  tovira_test::TestServer& Serve(tovira_test::ServerMode mode = tovira_test::ServerMode::Vokl) {
    tovira_test::ServerOptions options;
    options.mode = mode;
    options.lifetimeMs = 90000;
    options.idleMs = 20000;
    server_ = std::make_unique<tovira_test::TestServer>(options);
    EXPECT_TRUE(server_->Start());
    EXPECT_EQ(ra_.SetServer(u"127.0.0.1", server_->port()), 1);
    return *server_;
  }
  // Starts a server in sample mode over `dir` and points the module at it; with
  // `closeAfterReply` the server closes each connection of those services after its reply
  // (which spares the client's wait for more of it).
  void ServeSample(const std::string& dir, std::initializer_list<const char*> closeAfterReply = {}) {
    tovira_test::ServerOptions options;
    options.lifetimeMs = 120000;
    options.idleMs = 20000;
    server_ = std::make_unique<tovira_test::TestServer>(options);
    std::string error;
    ASSERT_TRUE(server_->LoadSample(dir, &error)) << error;
    ASSERT_TRUE(server_->Start());
    tovira_test::Reply close;
    close.useHandlerBody = true;
    close.closeAfterReply = true;
    for (const char* service : closeAfterReply) server_->Script(service, "*", close);
    ASSERT_EQ(ra_.SetServer(u"127.0.0.1", server_->port()), 1);
  }
  // One request of `service` on its own connection; the exchange's result goes to *result
  // when asked for, otherwise it must be 1.
  std::string Ask(const std::string& body, const char* service, int32_t* result = nullptr) {
    std::string reply;
    EXPECT_EQ(ra_.SetServiceCode(service), 1);
    EXPECT_EQ(ra_.Connect(), 1);
    const int32_t r = ra_.Exchange(body, &reply);
    if (result) *result = r;
    else EXPECT_EQ(r, 1) << body.substr(0, 5);
    ra_.Disconnect();
    return reply;
  }
  // A login of the account service ("ZEF06" with the id and password in their fields):
  // the session number, 0 when refused.
  uint32_t LogIn(const std::string& id, const std::string& password) {
    auto field = [](const std::string& text, size_t size) {
      std::string f = text.substr(0, size - 1);
      f.resize(size, '\0');
      return f;
    };
    const std::string reply =
        Ask(std::string("ZEF06\1", 6) + field(id, 81) + field(password, 51) + std::string(5, '\0'), "KAV07");
    if (reply.size() < 11 || reply[6] != 1) return 0;
    uint32_t session = 0;
    std::memcpy(&session, reply.data() + 7, 4);
    return session;
  }

  DeviceTree env_;
  Ra ra_{env_};
  std::unique_ptr<tovira_test::TestServer> server_;
};

inline std::string Bytes(size_t n, char seed = 'a') {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i % 23);
  return s;
}
