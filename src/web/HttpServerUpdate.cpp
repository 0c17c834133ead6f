// The "/update" request of the HttpServer: the binary update protocol on the
// slot's writer.
#include <cstring>
#include <string_view>

#include "app/ApplicationRoot.h"
#include "web/BinaryUpdateProtocol.h"
#include "web/HttpServer.h"
#include "web/ReplyOutbox.h"
#include "web/UpdateReply.h"

namespace {

constexpr std::size_t kUpdatePrefix = 7;  // "/update"

// Blocks of the reply through the slot's binary frame sender.
class SlotBlockSender final : public UpdateBlockSender {
 public:
  SlotBlockSender(HttpServer& server, const RequestContext& request) : server(server), request(request) {}
  void sendBlock(const uint8_t* bytes, std::size_t length, bool final) override {
    // The sender writes the frame header into the reserved bytes in front.
    server.sendBinaryFrame(request.isWebSocket, request.slot, request.socket, const_cast<uint8_t*>(bytes), length,
                           final, 0);
  }

 private:
  HttpServer& server;
  const RequestContext& request;
};

}  // namespace

DisplayTables HttpServer::displayTables() noexcept {
  DisplayTables t;
  t.columnMin = columnMin;
  t.columnMax = columnMax;
  t.columnLow = columnLow;
  t.columnHigh = columnHigh;
  t.displayScroll = &displayScroll;
  t.displayFirstColumn = &displayFirstColumn;
  t.dotLevels = dotLevels;
  t.waveSamples = waveSamples;
  t.waveSampleCapacity = static_cast<int32_t>(kWaveSampleCount - 2);
  t.spectrum = spectrum;
  return t;
}

void HttpServer::serveUpdate(RequestContext& request) {
  WorkerSlot& slot = slots[request.slot];
  const std::size_t length = std::strlen(request.path);
  const char* slash = length > kUpdatePrefix ? std::strchr(request.path + kUpdatePrefix, '/') : nullptr;
  const std::string_view records = slash != nullptr ? std::string_view(slash + 1) : std::string_view();

  UpdateEnvironment env;
  env.model = request.model;
  env.tables = displayTables();
  env.sessionPress = sessions.sessionPress;
  env.server = this;
  env.noteSettingChange = [](void* server) noexcept { static_cast<HttpServer*>(server)->noteSettingChange(); };
  env.displayLookBack = root != nullptr && root->displayLookBack > 0.0f ? root->displayLookBack : 0.0f;

  SlotBlockSender sender(*this, request);
  // The outbox refuses a reply past its limit; rendering stops there too.
  UpdateReply reply(slot.writer.buffer, sizeof slot.writer.buffer, sender, ReplyOutbox::kLimit);
  BinaryUpdateProtocol protocol(env, reply, request.guiIndex);
  protocol.serve(records, slot.requestWords);
  request.valueChanged = protocol.valueChanged();
  finishProtocolRequest(request);
}
