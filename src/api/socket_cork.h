#pragma once

// Holding back a socket's partial segments while several writes follow one
// another, so that a batch of small messages leaves as a few full segments
// instead of one segment (and one wake-up of the reader) per message.
// Best effort: where the system cannot, the writes go out as they come.

#include <boost/asio/ip/tcp.hpp>

namespace marram::api {

// Starts (true) or ends (false) holding back; ending sends what was held.
void CorkSocket(boost::asio::ip::tcp::socket& socket, bool cork);

}  // namespace marram::api
