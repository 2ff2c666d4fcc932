#pragma once

// Picking the messages of one kind out of what a device link delivered.

#include <variant>
#include <vector>

#include "serialio/tagged.h"

namespace marram::serialio {

// The records of type T among `msgs`, in order.
template <typename T>
std::vector<T> MessagesOf(const std::vector<Tagged>& msgs) {
  std::vector<T> out;
  for (const Tagged& t : msgs) {
    if (const T* m = std::get_if<T>(&t.Msg)) {
      out.push_back(*m);
    }
  }
  return out;
}

}  // namespace marram::serialio
