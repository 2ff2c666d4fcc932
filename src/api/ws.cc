#include "api/ws.h"

#include <stop_token>

#include "api/respond.h"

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
  while (const auto message = queue->Pop(leave.get_token())) {
    if (!ws->WriteText(**message, leave.get_token())) {
      break;
    }
  }
  hub->unregister(queue);
  ws->Close();
}

}  // namespace marram::api
