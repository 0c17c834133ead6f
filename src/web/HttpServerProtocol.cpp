// The protocol requests of the HttpServer: session start, the JSON protocol
// and the completion step.
#include <chrono>
#include <cstring>

#include "app/ApplicationRoot.h"
#include "audio/OldSamples.h"
#include "params/ParameterModel.h"
#include "settings/CommonBase.h"
#include "web/FinishProtocolRequest.h"
#include "web/HttpServer.h"
#include "web/JsonParameterAnswer.h"
#include "web/NumberReading.h"
#include "web/RequestMutex.h"
#include "web/ResponseHeads.h"

namespace {

// A leading session id of -1 marks the remote-control client, which skips the session table and
// always gets GUI index 29.
constexpr int kRemoteControlSession = -1;
constexpr int kRemoteControlGuiIndex = 29;
constexpr std::size_t kJsonPrefix = 5;    // "/json"
constexpr std::size_t kUpdatePrefix = 7;  // "/update"

// The JSON reply into the slot's writer, piece by piece.
class SlotReplySink final : public JsonTextSink {
 public:
  SlotReplySink(WebSocketWriter& writer, bool framed, int socket) : writer(writer), framed(framed), socket(socket) {}
  // Splits the text into pieces of at most kLongestText bytes each; a text 2.5 times that long
  // goes out as three writeReply calls, two full and one half.
  void write(const char* data, std::size_t length) override {
    while (length > 0) {
      const std::size_t piece = length < WebSocketWriter::kLongestText ? length : WebSocketWriter::kLongestText;
      writer.writeReply(framed, socket, data, piece);
      data += piece;
      length -= piece;
    }
  }

 private:
  WebSocketWriter& writer;
  const bool framed;
  const int socket;
};

}  // namespace

bool HttpServer::prepareSession(RequestContext& request) {
  const bool update = std::strncmp(request.path, "/update", kUpdatePrefix) == 0;
  const std::size_t prefix = update ? kUpdatePrefix : kJsonPrefix;
  const std::size_t length = std::strlen(request.path);
  // Clamping the offset keeps the read inside a "/json" path shorter than its prefix: for "/js"
  // the length is 3, so the number is read from the terminating NUL.
  const int sessionId = readLeadingInteger(request.path + (length < prefix ? length : prefix));
  if (sessionId == kRemoteControlSession) {
    request.guiIndex = kRemoteControlGuiIndex;
  } else {
    const int guiIndex = lookupSession(sessionId);
    // A negative index means an unknown session: it gets the 409 page, and the request is not
    // served.
    if (guiIndex < 0) {
      sendStatusReply(request.isWebSocket, request.slot, request.socket, 409, ResponseHeads::kSessionErrorReason,
                      ResponseHeads::kSessionErrorBody);
      return false;
    }
    request.guiIndex = guiIndex;
  }
  // The data wait is skipped on FAKEWEBSOCKET connections and when no parameters object or GUI
  // data history exists.
  if (!request.isFakeWebSocket && request.parameters != nullptr) {
    if (OldSamples* history = request.parameters->guiDataHistory()) {
      // The client's wait for its data lets every other request pass: the
      // mutex is given up for it and taken again at the back of the queue.
      RequestMutexGuard* lock = request.requestLock;
      if (lock != nullptr) lock->release();
      dataWaitsBegun.fetch_add(1);
      history->waitForGuiData(request.guiIndex, timings.guiDataWaitMs);
      dataWaitsEnded.fetch_add(1);
      // When the mutex is not obtained again within requestMutexMs, false follows, so the caller
      // stops while not holding the mutex.
      if (lock != nullptr && !lock->lockAgain(std::chrono::milliseconds(timings.requestMutexMs))) {
        refuseBusy(request);
        return false;
      }
    }
  }
  if (root != nullptr) root->refreshGuiState(request.guiIndex);
  // Only a plain connection gets this head; message connections carry their reply in frames.
  if (update && !request.isMessageConnection) sendText(request.socket, ResponseHeads::kUpdateOk);
  return true;
}

void HttpServer::serveJson(RequestContext& request) {
  WebSocketWriter& writer = slots[request.slot].writer;
  // Rewinds the writer to just behind its reserved header bytes, so the message starts empty.
  writer.fill = WebSocketWriter::kHeaderBytes;
  if (!request.isMessageConnection) sendText(request.socket, ResponseHeads::kJsonOk);
  // The request text follows the first "/" at or after the sixth character.
  const std::size_t length = std::strlen(request.path);
  // For "/json12/abc" the text is "abc"; without a slash it is the local empty string.
  char* slash = length > kJsonPrefix ? std::strchr(request.path + kJsonPrefix, '/') : nullptr;
  char empty[1] = {'\0'};
  char* text = slash != nullptr ? slash + 1 : empty;

  // Cleared so that only a change made by this request is reported to the completion step.
  request.valueChanged = false;
  JsonAnswerContext context;
  context.guiIndex = request.guiIndex;
  context.signalChange = [this, &request] {
    noteSettingChange();
    request.valueChanged = true;
  };
  SlotReplySink out(writer, request.isWebSocket, request.socket);
  // Without a model, no parameter is answered, but an empty final message is still flushed.
  if (request.model != nullptr) {
    JsonModelReply reply(*request.model, context, out);
    JsonRequestScanner::serve(text, reply);
  }
  writer.flushReply(request.isWebSocket, request.socket, true);
  finishProtocolRequest(request);
}

void HttpServer::finishProtocolRequest(RequestContext& request) {
  if (request.model == nullptr) return;
  ::finishProtocolRequest(*request.model, request.parameters, request.valueChanged);
}
