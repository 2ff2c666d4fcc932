#include "api/ws.h"

#include <stop_token>
#include <string_view>
#include <vector>

#include "api/respond.h"
#include "common/signal.h"

namespace marram::api {

void serveWS(Hub* hub, Exchange& exchange) {
  if (hub == nullptr) {
    writeError(exchange, HttpStatus::service_unavailable, "this server was started without WebSocket support");
    return;
  }
  const auto ws = exchange.AcceptWebSocket();
  if (ws == nullptr) {
    return;
  }
  const auto queue = hub->registerQueue();
  // The writer leaves on the first of: the server going away, the client
  // going away (the reader's end), a failed write.
  std::stop_source leave;
  const std::stop_callback onServerStop(exchange.StopToken(), [&leave] { leave.request_stop(); });
  const std::stop_callback onReadEnd(ws->ReadEnded(), [&leave] { leave.request_stop(); });
  // Everything queued goes out together, and the writer waits a moment
  // between batches, so under load it wakes once per batch, not per event.
  std::vector<Hub::Message> batch;
  std::vector<std::string_view> texts;
  while (queue->PopAll(batch, leave.get_token())) {
    for (const Hub::Message& message : batch) {
      texts.emplace_back(message.Text());
    }
    if (!ws->WriteTexts(texts, leave.get_token())) {
      break;
    }
    batch.clear();
    texts.clear();
    if (!SleepFor(Hub::kGatherInterval, leave.get_token())) {
      break;
    }
  }
  hub->unregister(queue);
  ws->Close();
}

}  // namespace marram::api
