#include "content/ContentExchange.h"

#include "include/RelavoApi.h"

namespace zef {

int32_t ContentExchange(ModuleInterface* remote, const char* service, const std::vector<uint8_t>& body,
                        const ReplyReader& read) {
  if (remote == nullptr) return kNoRemoteAccess;
  const RaOps* ops = RaTable(remote);
  ops->SetServiceCode(remote, service);
  int32_t result = ops->Connect(remote);
  // A refused connect (link down, or the object busy with another exchange) leaves the
  // connection to whoever holds it.
  if (result != 1) return result;
  uint8_t* reply = nullptr;
  int32_t replyLength = 0;
  result = ops->Request(remote, body.data(), static_cast<int32_t>(body.size()), &reply, &replyLength, 1);
  if (result == 1 && read) {
    const size_t length = (reply != nullptr && replyLength > 0) ? static_cast<size_t>(replyLength) : 0;
    result = read(length != 0 ? reply : nullptr, length);
  }
  ops->FreeBuffer(remote, reply);
  ops->Disconnect(remote);
  return result;
}

}  // namespace zef
