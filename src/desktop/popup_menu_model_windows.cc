#include "desktop/popup_menu_model_windows.h"

#include <utility>

#include "common/win32_text.h"

namespace marram::desktop {

namespace {

// Menus read "&" as the mark of the access key; a title shows it as typed.
std::wstring menuText(const std::string& title) {
  std::wstring text;
  for (const wchar_t c : Widen(title)) {
    text += c;
    if (c == L'&') {
      text += L'&';
    }
  }
  return text;
}

}  // namespace

PopupMenuModel::PopupMenuModel(TrayMenu menu) : menu_(std::move(menu)) {}

std::vector<PopupEntry> PopupMenuModel::Entries() const {
  std::vector<PopupEntry> entries;
  entries.reserve(menu_.Items.size());
  for (std::size_t i = 0; i < menu_.Items.size(); ++i) {
    const TrayItem& item = menu_.Items[i];
    const auto command = static_cast<UINT>(i + 1);
    switch (item.ItemKind) {
      case TrayItem::Kind::kSeparator:
        entries.push_back({.Flags = MF_SEPARATOR, .Command = command, .Text = {}});
        break;
      case TrayItem::Kind::kCheckbox:
        entries.push_back({.Flags = static_cast<UINT>(MF_STRING | (item.Checked ? MF_CHECKED : MF_UNCHECKED)),
                           .Command = command,
                           .Text = menuText(item.Title)});
        break;
      case TrayItem::Kind::kAction:
        entries.push_back({.Flags = MF_STRING, .Command = command, .Text = menuText(item.Title)});
        break;
    }
  }
  return entries;
}

void PopupMenuModel::Choose(UINT command) {
  if (command == 0 || command > menu_.Items.size()) {
    return;
  }
  TrayItem& item = menu_.Items[command - 1];
  switch (item.ItemKind) {
    case TrayItem::Kind::kAction:
      if (item.OnClick) {
        item.OnClick();
      }
      break;
    case TrayItem::Kind::kCheckbox:
      if (item.OnToggle) {
        item.Checked = item.OnToggle(item.Checked);
      }
      break;
    case TrayItem::Kind::kSeparator:
      break;
  }
}

}  // namespace marram::desktop
