#pragma once

// Internal to the store: how the reader's operations lease a connection and
// read in one transaction.

#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

#include "store/connection.h"
#include "store/reader.h"

namespace marram::store {

// A leased reading connection, given back to the reader's pool when the
// lease ends (closed instead when the pool is full or a read failed).
struct FrameSnapshot::Lease {
  Lease(Reader& owner, std::unique_ptr<Connection> leased) : reader(owner), connection(std::move(leased)) {}
  ~Lease();
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;

  Reader& reader;
  std::unique_ptr<Connection> connection;
};

template <typename Body>
auto Reader::read(Body&& body) {
  using R = std::invoke_result_t<Body&, Connection&>;
  Result<std::unique_ptr<Connection>> leased = lease();
  if (!leased) {
    return R(Fail(std::move(leased).error()));
  }
  Connection& connection = **leased;
  try {
    // One snapshot for every statement of the body.
    connection.database->Exec("BEGIN");
    R result = body(connection);
    connection.database->Exec("COMMIT");
    giveBack(std::move(*leased));
    return result;
  } catch (const std::exception& e) {
    // The connection is dropped: whatever state the failure left it in goes
    // with it.
    return R(Fail(e.what()));
  }
}

}  // namespace marram::store
