#pragma once

// The running window as the shell's logic sees it: the handle that the
// window hands to App's start-up hook.

#include <string>
#include <vector>

#include "common/error.h"

namespace marram::desktop {

// A modal question with labelled buttons.
struct Question {
  std::string Title;
  std::string Message;
  std::vector<std::string> Buttons;
  std::string DefaultButton;
  // The answer when the operator dismisses the dialog without a button.
  std::string CancelButton;
};

class ShellContext {
 public:
  virtual ~ShellContext() = default;

  // Shows the window and un-minimises it. Callable from any thread.
  virtual void ShowWindow() = 0;

  // Asks the window loop to end; it ends once control returns to it.
  // Callable from any thread.
  virtual void Quit() = 0;

  // Shows `question` modally and returns the label of the chosen button.
  // REQUIRES: called on the window's thread.
  virtual Result<std::string> Ask(const Question& question) = 0;
};

}  // namespace marram::desktop
