// The exchange every content request runs on the remote-access object of the memo store
// or the friend client: service code, connect, one request with a reply, then the reply
// given back and the connection closed on every path after a successful connect.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "include/ModuleInterface.h"

namespace zef {

// The services of the content requests.
inline constexpr char kMemoService[] = "KAV01";
inline constexpr char kFriendService[] = "KAV02";

// Result for an operation whose object has no remote-access object.
inline constexpr int32_t kNoRemoteAccess = -2000;
// Result for a reply too short for its request or whose lengths do not add up.
inline constexpr int32_t kBadReply = -17;

// Reads a reply while it is still valid; `reply` may be null when `length` is 0.
// Returns the operation's result (1, or kBadReply). It may take the object's lock; the
// exchange itself holds none.
using ReplyReader = std::function<int32_t(const uint8_t* reply, size_t length)>;

// Sends `body` (ZEF's own buffer, sent as it stands) to `service` on `remote`.
// Results: kNoRemoteAccess without an object (nothing sent); the connect's result when
// it is not 1 (nothing sent); the request's result when it is not 1 (`read` is not
// called); otherwise what `read` returns. A null `read` ignores the reply and answers
// the request's result.
int32_t ContentExchange(ModuleInterface* remote, const char* service, const std::vector<uint8_t>& body,
                        const ReplyReader& read);

}  // namespace zef
