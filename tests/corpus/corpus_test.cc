// Replays every capture of the labelled corpus (tests/corpus/labels.txt)
// through the pipeline: an attack capture must raise its reason, a benign
// look-alike none of the newer detectors' reasons and no high-confidence evil
// twin.

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "corpus-replay/replay.h"

namespace marram::corpus {
namespace {

std::filesystem::path corpusDir() {
  return MARRAM_CORPUS_DIR;
}

// The reasons a benign look-alike must not raise.
constexpr std::array<std::string_view, 9> kNewerReasons = {
    "beacon_flood",   "karma",     "auth_flood",         "assoc_flood",       "spoofed_mgmt",
    "channel_switch", "cloned_ap", "security_downgrade", "handshake_harvest",
};

struct Label {
  std::string File;
  std::string Reason;   // "-" for a benign capture
  std::string Problem;  // why the labels could not be read; nothing else is set then
};

// Names the case in gtest's messages.
void PrintTo(const Label& label, std::ostream* out) {
  *out << (label.Problem.empty() ? label.File + " " + label.Reason : label.Problem);
}

// The one case that fails, saying why.
std::vector<Label> problem(std::string why) {
  Label label;
  label.Problem = std::move(why);
  return {label};
}

std::vector<Label> readLabels() {
  std::ifstream in(corpusDir() / "labels.txt");
  if (!in) {
    return problem("cannot read " + (corpusDir() / "labels.txt").string());
  }
  std::vector<Label> labels;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line.front() == '#') {
      continue;
    }
    std::istringstream fields(line);
    Label label;
    std::string rest;
    if (!(fields >> label.File >> label.Reason) || (fields >> rest)) {
      return problem("malformed label line: " + line);
    }
    labels.push_back(label);
  }
  if (labels.empty()) {
    return problem("no labels");
  }
  return labels;
}

std::string testName(const ::testing::TestParamInfo<Label>& info) {
  if (!info.param.Problem.empty()) {
    return "labels";
  }
  std::string name = std::filesystem::path(info.param.File).stem().string();
  std::ranges::replace_if(
      name, [](char c) { return std::isalnum(static_cast<unsigned char>(c)) == 0; }, '_');
  return name;
}

// What fired, for the failure message.
std::string firedText(const Replay& replay) {
  std::string text;
  for (const ReasonSummary& summary : Summarize(replay)) {
    text += " " + summary.Reason + " x" + std::to_string(summary.Incidents);
  }
  return text.empty() ? " nothing" : text;
}

class CorpusTest : public ::testing::TestWithParam<Label> {};

TEST_P(CorpusTest, RaisesWhatItsLabelSays) {
  const Label& label = GetParam();
  ASSERT_TRUE(label.Problem.empty()) << label.Problem;
  const Result<Replay> replay = ReplayCapture(corpusDir() / "captures" / label.File);
  ASSERT_TRUE(replay) << replay.error().Message();
  ASSERT_GT(replay->Frames, 0U);

  if (label.Reason != "-") {
    EXPECT_TRUE(std::ranges::any_of(replay->Incidents,
                                    [&](const store::Incident& incident) { return incident.Reason == label.Reason; }))
        << label.File << " should raise " << label.Reason << "; fired:" << firedText(*replay);
    return;
  }
  for (const store::Incident& incident : replay->Incidents) {
    EXPECT_THAT(kNewerReasons, ::testing::Not(::testing::Contains(incident.Reason)))
        << label.File << " at +" << incident.TS - replay->StartTS << " s: " << incident.Raw;
    if (incident.Reason == "evil_twin") {
      const nlohmann::json raw = nlohmann::json::parse(incident.Raw, nullptr, false);
      ASSERT_TRUE(raw.is_object()) << incident.Raw;
      EXPECT_NE(raw.value("confidence", ""), "high") << label.File << ": " << incident.Raw;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Labelled, CorpusTest, ::testing::ValuesIn(readLabels()), testName);

}  // namespace
}  // namespace marram::corpus
