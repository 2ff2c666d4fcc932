// The tray's popup menu as data: what the menu shows and what a chosen
// command runs.

#include "desktop/popup_menu_model_windows.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace marram::desktop {
namespace {

using ::testing::ElementsAre;
using Kind = TrayItem::Kind;

struct Shown {
  UINT Flags;
  UINT Command;
  std::wstring Text;
  bool operator==(const Shown&) const = default;
};

std::vector<Shown> shown(const PopupMenuModel& model) {
  std::vector<Shown> out;
  for (const PopupEntry& entry : model.Entries()) {
    out.push_back({entry.Flags, entry.Command, entry.Text});
  }
  return out;
}

TEST(PopupMenuModelTest, EntriesShowKindsChecksAndTitlesAsTyped) {
  const PopupMenuModel model(
      TrayMenu{.Tooltip = "Marram",
               .Items = {{.ItemKind = Kind::kAction, .Title = "Open Dashboard"},
                         {.ItemKind = Kind::kSeparator},
                         {.ItemKind = Kind::kCheckbox, .Title = "Launch at Login", .Checked = true},
                         {.ItemKind = Kind::kCheckbox, .Title = "Demo Mode", .Checked = false},
                         {.ItemKind = Kind::kAction, .Title = "Tom & Jerry’s"}}});
  EXPECT_EQ(model.Tooltip(), "Marram");
  EXPECT_THAT(shown(model), ElementsAre(Shown{MF_STRING, 1, L"Open Dashboard"}, Shown{MF_SEPARATOR, 2, L""},
                                        Shown{MF_STRING | MF_CHECKED, 3, L"Launch at Login"},
                                        Shown{MF_STRING | MF_UNCHECKED, 4, L"Demo Mode"},
                                        Shown{MF_STRING, 5, L"Tom && Jerry\u2019s"}))
      << "commands start at 1 (0 is a dismissed menu); an ampersand is doubled, not an access key";
}

TEST(PopupMenuModelTest, ChosenCommandRunsItsItemAndTogglesKeepTheirAnswer) {
  int clicks = 0;
  std::vector<bool> toggledFrom;
  bool allow = true;
  PopupMenuModel model(TrayMenu{
      .Items = {
          {.ItemKind = Kind::kAction, .Title = "Open", .OnClick = [&] { ++clicks; }},
          {.ItemKind = Kind::kSeparator},
          {.ItemKind = Kind::kCheckbox, .Title = "Launch at Login", .Checked = false, .OnToggle = [&](bool checked) {
             toggledFrom.push_back(checked);
             return allow ? !checked : checked;
           }}}});

  for (const UINT ignored : {0u, 2u, 4u, 1000u}) {
    model.Choose(ignored);
  }
  EXPECT_EQ(clicks, 0) << "dismissed menu, separator and unknown commands run nothing";
  EXPECT_THAT(toggledFrom, ElementsAre());

  model.Choose(1);
  EXPECT_EQ(clicks, 1);

  model.Choose(3);
  EXPECT_EQ(model.Entries()[2].Flags, static_cast<UINT>(MF_STRING | MF_CHECKED)) << "the next menu shows the new check";
  allow = false;  // the action failed: the checkbox keeps its check
  model.Choose(3);
  EXPECT_EQ(model.Entries()[2].Flags, static_cast<UINT>(MF_STRING | MF_CHECKED));
  EXPECT_THAT(toggledFrom, ElementsAre(false, true)) << "each toggle gets the check shown before it";
}

}  // namespace
}  // namespace marram::desktop
