#pragma once

// Internal to the store: how the writer's operations meet the write batch.

#include <exception>
#include <type_traits>
#include <utility>

#include "store/connection.h"
#include "store/writer.h"

namespace marram::store {

template <typename Body>
auto Writer::batched(Body&& body) {
  using R = std::invoke_result_t<Body&, Connection&>;
  if (connection_ == nullptr) {
    return R(Fail("database is closed"));
  }
  if (Status begun = beginBatch(); !begun) {
    return R(Fail(std::move(begun).error()));
  }
  try {
    return body(*connection_);
  } catch (const std::exception& e) {
    Error failed(e.what());
    // Some failures (a full disk, an I/O error) make SQLite roll back the
    // whole transaction, taking the batch's earlier writes with it.
    if (!connection_->InTransaction()) {
      batchLost(failed);
    }
    return R(Fail(std::move(failed)));
  }
}

template <typename Body>
auto Writer::reading(Body&& body) {
  using R = std::invoke_result_t<Body&, Connection&>;
  if (connection_ == nullptr) {
    return R(Fail("database is closed"));
  }
  try {
    return body(*connection_);
  } catch (const std::exception& e) {
    return R(Fail(e.what()));
  }
}

template <typename Body>
auto Writer::operatorWrite(bool listsChange, Body&& body) {
  using R = std::invoke_result_t<Body&, Connection&>;
  if (connection_ == nullptr) {
    return R(Fail("database is closed"));
  }
  commitBeforeOperatorWrite();
  // Each statement commits on its own, as it runs.
  R result = [&]() -> R {
    try {
      return body(*connection_);
    } catch (const std::exception& e) {
      return R(Fail(e.what()));
    }
  }();
  afterOperatorWrite(listsChange);
  return result;
}

}  // namespace marram::store
