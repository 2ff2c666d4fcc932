/*
 * Joins a stored access point with the operator's lists and writes the result as JSON, with 0 or
 * an empty string marking what the JSON leaves out.
 */
#include "store/ap_row.h"

#include <utility>

#include "store/json.h"

namespace marram::store {

APRow DecorateAP(const ListSnapshot& lists, AP ap) {
  APRow row;
  row.Row = std::move(ap);
  // Matching reads from row.Row because ap has already been moved from.
  const Match friendly = lists.FriendlyMatch(row.Row.BSSID, row.Row.SSID);
  row.Friendly = friendly.Matched;
  // A match that is not exact still sets the flag but leaves the id at 0, so ToJson writes
  // "friendly" as true without "friendly_id".
  row.FriendlyID = friendly.Exact ? friendly.ID : 0;
  const Match rogue = lists.ManualRogueMatch(row.Row.BSSID, row.Row.SSID);
  row.ManualRogue = rogue.Matched;
  row.ManualRogueID = rogue.Exact ? rogue.ID : 0;
  row.GroupKey = lists.APGroupKey(row.Row.BSSID).value_or("");
  return row;
}

void ToJson(JsonWriter& w, const APRow& row) {
  w.BeginObject();
  WriteAPMembers(w, row.Row);
  w.Key("friendly").Bool(row.Friendly);
  if (row.FriendlyID != 0) {
    w.Key("friendly_id").Int(row.FriendlyID);
  }
  w.Key("manual_rogue").Bool(row.ManualRogue);
  if (row.ManualRogueID != 0) {
    w.Key("manual_rogue_id").Int(row.ManualRogueID);
  }
  if (!row.GroupKey.empty()) {
    w.Key("group_key").String(row.GroupKey);
  }
  w.EndObject();
}

}  // namespace marram::store
