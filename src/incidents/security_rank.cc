/*
 * Searches the weakest-first label table, where the index found is the rank; SecurityRank turns a
 * failed search into 0, the rank of "open".
 */
#include "incidents/security_rank.h"

#include <algorithm>

namespace marram::incidents {

std::optional<int> KnownSecurityRank(std::string_view label) {
  const auto* it = std::ranges::find(kSecurityLabels, label);
  if (it == kSecurityLabels.end()) {
    return std::nullopt;
  }
  return static_cast<int>(it - kSecurityLabels.begin());
}

int SecurityRank(std::string_view label) {
  return KnownSecurityRank(label).value_or(0);
}

}  // namespace marram::incidents
