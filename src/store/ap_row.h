#pragma once

// An access point as the operator sees it: the stored row decorated with the
// operator's lists. The API's access-point listing and the pushed "ap" event
// carry this record. Both flags may be set at once; which one wins is the
// display's decision.

#include <cstdint>
#include <string>

#include "common/json_writer.h"
#include "store/list_snapshot.h"
#include "store/records.h"

namespace marram::store {

struct APRow {
  AP Row;
  bool Friendly = false;
  std::int64_t FriendlyID = 0;  // set only when a BSSID-specific entry matched
  bool ManualRogue = false;
  std::int64_t ManualRogueID = 0;  // likewise
  std::string GroupKey;            // empty when the BSSID is in no group
};

// Matches `ap` against the allowlist, the rogue list and the access-point
// groups.
APRow DecorateAP(const ListSnapshot& lists, AP ap);

// The keys of the AP, then "friendly", "friendly_id" (omitted when 0),
// "manual_rogue", "manual_rogue_id" (omitted when 0), "group_key" (omitted
// when empty).
void ToJson(JsonWriter& w, const APRow& row);

}  // namespace marram::store
