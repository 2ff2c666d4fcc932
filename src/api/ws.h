#pragma once

// The push streams: one WebSocket connection streaming one hub's events.

#include "api/exchange.h"
#include "api/hub.h"

namespace marram::api {

// Accepts the WebSocket handshake of `exchange` and streams every event that
// `hub` publishes from then on, one text message each, until the client
// leaves, a write fails or the server shuts down; then the connection is
// closed at once, without a closing handshake. Whatever the client sends is
// read and ignored. Without a hub the request is answered 503.
void serveWS(Hub* hub, Exchange& exchange);

}  // namespace marram::api
