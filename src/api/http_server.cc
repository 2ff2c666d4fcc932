#include "api/http_server.h"

#include <exception>
#include <sstream>
#include <utility>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/socket_base.hpp>
#include <boost/beast/http/write.hpp>

#include "api/blocking_io.h"
#include "api/respond.h"
#include "common/log.h"
#include "common/text_format.h"

namespace marram::api {

namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

// Reading heads and moving bytes is light work; two threads keep one slow
// callback from delaying every connection.
constexpr int kIoThreads = 2;
// How long a worker thread waits for the next request before it ends: the
// threads that a steady load keeps busy stay, those of a burst go.
constexpr auto kWorkerIdleLife = std::chrono::seconds(30);
// Pause before accepting again after a failure that turning a connection
// away did not clear, so that a persistent failure does not spin.
constexpr auto kAcceptRetryDelay = std::chrono::milliseconds(100);
constexpr auto kAcceptLogInterval = std::chrono::seconds(10);

// The whole answer to a connection turned away.
const std::string& busyAnswer() {
  // Built once, on first use; later calls only read it. prepare_payload has to come after
  // keep_alive and before the text is written out, as it sets the body's length header.
  static const std::string answer = [] {
    Response res = errorResponse(HttpStatus::service_unavailable, "too many connections");
    res.keep_alive(false);
    res.prepare_payload();
    std::ostringstream text;
    text << res;
    return text.str();
  }();
  return answer;
}

// Writes the busy answer as far as that needs no waiting, then closes.
void turnAway(tcp::socket& socket) {
  boost::system::error_code ignored;
  // Non-blocking, so that a client that does not read cannot hold up the I/O thread running the
  // accept strand.
  socket.non_blocking(true, ignored);
  socket.write_some(net::buffer(busyAnswer()), ignored);
  socket.shutdown(tcp::socket::shutdown_send, ignored);
  socket.close(ignored);
}

}  // namespace

HttpServer::HttpServer(PassKey, const Limits& limits)
    : limits_(limits),
      work_(net::make_work_guard(context_)),
      acceptStrand_(net::make_strand(context_)),
      acceptor_(acceptStrand_),
      retry_(acceptStrand_),
      reserve_(acceptStrand_),
      acceptLog_("http server: accept: ", kAcceptLogInterval) {}

Result<std::unique_ptr<HttpServer>> HttpServer::Listen(std::string_view address, std::uint16_t port,
                                                       const Limits& limits) {
  boost::system::error_code ec;
  const net::ip::address ip = net::ip::make_address(std::string(address), ec);
  if (ec) {
    return Fail(Errorf("listen: invalid address {}", Quote(address)));
  }
  const tcp::endpoint endpoint(ip, port);
  // Takes ec by reference, so the message tells the error of the step that has just failed.
  const auto failed = [&](std::string_view step) {
    return Fail(Errorf("listen tcp {}:{}: {}: {}", address, port, step, ec.message()));
  };
  auto server = std::make_unique<HttpServer>(PassKey{}, limits);
  tcp::acceptor& acceptor = server->acceptor_;
  if (acceptor.open(endpoint.protocol(), ec); ec) {
    return failed("socket");
  }
  if (acceptor.set_option(net::socket_base::reuse_address(true), ec); ec) {
    return failed("setsockopt");
  }
  if (acceptor.bind(endpoint, ec); ec) {
    return failed("bind");
  }
  if (acceptor.listen(net::socket_base::max_listen_connections, ec); ec) {
    return failed("listen");
  }
  // Asked of the socket rather than copied from the argument: for port 0 the system has chosen the
  // number during bind.
  server->port_ = acceptor.local_endpoint().port();
  server->loopback_ = ip.is_loopback();
  return server;
}

HttpServer::~HttpServer() {
  Shutdown(std::chrono::milliseconds(0));
}

void HttpServer::Serve(Handler& handler) {
  workers_ = std::make_unique<WorkerPool>(kWorkerIdleLife);
  services_ = std::make_unique<const HttpConnection::Services>(
      HttpConnection::Services{.Handler = handler, .Limits = limits_, .Workers = *workers_});
  // No thread runs the context yet, so this only queues the first accept; the threads below pick
  // it up.
  net::dispatch(acceptStrand_, [this] { accept(); });
  for (int i = 0; i < kIoThreads; ++i) {
    ioThreads_.emplace_back([this] { runIo(); });
  }
}

void HttpServer::runIo() {
  while (true) {
    try {
      context_.run();
      return;
    } catch (const std::exception& e) {
      // A callback failed (out of memory): that connection is lost, the
      // server goes on.
      log::Printf("http server: {}", e.what());
    }
  }
}

void HttpServer::accept() {
  // The new socket gets its own strand, as HttpConnection requires, while this handler runs on the
  // acceptor's strand.
  acceptor_.async_accept(net::make_strand(context_), [this](const boost::system::error_code& ec, tcp::socket socket) {
    onAccept(ec, std::move(socket));
  });
}

void HttpServer::onAccept(const boost::system::error_code& ec, tcp::socket socket) {
  if (ec == net::error::operation_aborted || shutDown_) {
    return;
  }
  if (ec) {
    acceptFailed(ec);
    return;
  }
  std::unique_lock lock(mu_);
  // With the default cap of 256, a connection arriving while 256 are open is turned away. The lock
  // is dropped first, so the socket calls do not hold up other users of the map.
  if (connections_.size() >= limits_.MaxConnections) {
    lock.unlock();
    turnAway(socket);
    accept();
    return;
  }
  boost::system::error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);
  auto connection =
      std::make_shared<HttpConnection>(std::move(socket), *services_, [this](const HttpConnection& c) { ended(c); });
  connections_.emplace(connection.get(), connection);
  // Start may run the connection's code on this thread, and a connection that ends takes mu_ in
  // ended(), so the lock must be released before.
  lock.unlock();
  connection->Start();
  accept();
}

void HttpServer::acceptFailed(const boost::system::error_code& ec) {
  acceptLog_.Report(ec.message());
  const bool outOfDescriptors =
      ec == net::error::no_descriptors || ec == boost::system::errc::too_many_files_open_in_system;
  if (outOfDescriptors && reserve_.TurnAwayOne(acceptor_, turnAway)) {
    accept();
    return;
  }
  retry_.expires_after(kAcceptRetryDelay);
  retry_.async_wait([this](const boost::system::error_code& waitError) {
    if (!waitError && !shutDown_) {
      accept();
    }
  });
}

// Drops the map's reference, found by address, and wakes Shutdown, which waits for the map to
// become empty.
void HttpServer::ended(const HttpConnection& connection) {
  std::lock_guard lock(mu_);
  connections_.erase(&connection);
  connectionEnded_.notify_all();
}

std::size_t HttpServer::Connections() const {
  std::lock_guard lock(mu_);
  return connections_.size();
}

bool HttpServer::Shutdown(std::chrono::milliseconds grace) {
  const auto deadline = std::chrono::steady_clock::now() + grace;
  if (shutDown_.exchange(true)) {
    return true;
  }
  const auto stopAccepting = [this] {
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    retry_.cancel();
  };
  // Without Serve no thread runs the strand, so waiting on it below would never return; nothing
  // else uses the acceptor then.
  if (ioThreads_.empty()) {
    stopAccepting();
    return true;
  }
  // Once this returns, no connection can be added: onAccept runs on the same strand and checks
  // shutDown_ first. The snapshots below therefore miss none.
  AwaitOn(acceptStrand_, [&](auto done) {
    stopAccepting();
    done(boost::system::error_code{});
  });
  // Copies the pointers under the lock, so that the calls on the connections run without it and
  // each one stays alive even if it ends meanwhile.
  const auto open = [this] {
    std::vector<std::shared_ptr<HttpConnection>> snapshot;
    std::lock_guard lock(mu_);
    snapshot.reserve(connections_.size());
    for (const auto& [key, connection] : connections_) {
      snapshot.push_back(connection);
    }
    return snapshot;
  };
  for (const auto& connection : open()) {
    connection->BeginShutdown();
  }
  bool inTime = false;
  {
    std::unique_lock lock(mu_);
    // With a grace of 0 the deadline has already passed, and the result is true only if no
    // connection is open at that moment.
    inTime = connectionEnded_.wait_until(lock, deadline, [&] { return connections_.empty(); });
  }
  if (!inTime) {
    for (const auto& connection : open()) {
      connection->ForceClose();
    }
    std::unique_lock lock(mu_);
    // This wait has no deadline: the connections refer to this server and its services, so it must
    // not go on before the last one has left the map.
    connectionEnded_.wait(lock, [&] { return connections_.empty(); });
  }
  // The last callbacks of ended connections may still be queued; they run
  // before the I/O threads return.
  work_.reset();
  for (std::jthread& thread : ioThreads_) {
    thread.join();
  }
  // After the join, since callbacks on the I/O threads hand requests to this pool.
  workers_.reset();
  return inTime;
}

}  // namespace marram::api
