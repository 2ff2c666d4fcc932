#include "desktop/question_dialog_windows.h"

#include <commctrl.h>

#include <string_view>
#include <vector>

#include "common/win32_text.h"

namespace marram::desktop {

namespace {

// The class of dialog boxes: task dialogs and message boxes both.
constexpr std::wstring_view kDialogClass = L"#32770";
// Button IDs of the labels, clear of IDOK, IDCANCEL and the other standard
// ones.
constexpr int kFirstButton = 100;

using TaskDialogFunction = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);

// TaskDialogIndirect, which only comctl32 6 has; linking it would keep an
// executable without the manifest from starting at all.
TaskDialogFunction taskDialog() {
  const HMODULE comctl = ::LoadLibraryW(L"comctl32.dll");
  if (comctl == nullptr) {
    return nullptr;
  }
  return reinterpret_cast<TaskDialogFunction>(reinterpret_cast<void*>(::GetProcAddress(comctl, "TaskDialogIndirect")));
}

std::string label(const Question& question, int button) {
  const int index = button - kFirstButton;
  if (index >= 0 && static_cast<std::size_t>(index) < question.Buttons.size()) {
    return question.Buttons[static_cast<std::size_t>(index)];
  }
  return question.CancelButton;
}

Result<std::string> askInTaskDialog(TaskDialogFunction show, HWND owner, const Question& question) {
  const std::wstring title = Widen(question.Title);
  const std::wstring message = Widen(question.Message);
  std::vector<std::wstring> texts;
  std::vector<TASKDIALOG_BUTTON> buttons;
  texts.reserve(question.Buttons.size());
  int defaultButton = 0;
  for (std::size_t i = 0; i < question.Buttons.size(); ++i) {
    const int id = kFirstButton + static_cast<int>(i);
    texts.push_back(Widen(question.Buttons[i]));
    buttons.push_back({.nButtonID = id, .pszButtonText = texts.back().c_str()});
    if (question.Buttons[i] == question.DefaultButton) {
      defaultButton = id;
    }
  }
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.hwndParent = owner;
  // Cancellation lets Escape, the close box and DismissQuestions close it.
  config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION;
  config.pszWindowTitle = title.c_str();
  config.pszMainIcon = TD_INFORMATION_ICON;
  config.pszMainInstruction = title.c_str();
  config.pszContent = message.c_str();
  config.cButtons = static_cast<UINT>(buttons.size());
  config.pButtons = buttons.data();
  config.nDefaultButton = defaultButton;
  // The owner is hidden: the question comes to the front on its own.
  config.pfCallback = [](HWND dialog, UINT notification, WPARAM, LPARAM, LONG_PTR) -> HRESULT {
    if (notification == TDN_CREATED) {
      ::SetForegroundWindow(dialog);
    }
    return S_OK;
  };
  int chosen = 0;
  if (const HRESULT shown = show(&config, &chosen, nullptr, nullptr); FAILED(shown)) {
    return Fail(Errorf("show the question: {}", Win32Reason(static_cast<DWORD>(shown))));
  }
  return label(question, chosen);
}

Result<std::string> askInMessageBox(HWND owner, const Question& question) {
  const int chosen = ::MessageBoxW(owner, Widen(question.Message).c_str(), Widen(question.Title).c_str(),
                                   MB_OKCANCEL | MB_ICONQUESTION | MB_SETFOREGROUND);
  if (chosen == 0) {
    return Fail(Errorf("show the question: {}", Win32Reason(::GetLastError())));
  }
  return chosen == IDOK ? question.DefaultButton : question.CancelButton;
}

}  // namespace

Result<std::string> AskModally(HWND owner, const Question& question) {
  if (const TaskDialogFunction show = taskDialog()) {
    return askInTaskDialog(show, owner, question);
  }
  return askInMessageBox(owner, question);
}

void DismissQuestions(DWORD thread) {
  ::EnumThreadWindows(
      thread,
      [](HWND window, LPARAM) -> BOOL {
        std::wstring name(64, L'\0');
        name.resize(static_cast<std::size_t>(::GetClassNameW(window, name.data(), static_cast<int>(name.size()))));
        if (name == kDialogClass) {
          ::PostMessageW(window, WM_CLOSE, 0, 0);
        }
        return TRUE;
      },
      0);
}

}  // namespace marram::desktop
