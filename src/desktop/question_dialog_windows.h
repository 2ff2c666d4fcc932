#pragma once

// Modal questions on Windows: a task dialog with one button per label, or,
// where comctl32 6 is not loaded (an executable without the manifest that
// asks for it), a message box with OK and Cancel.

#include <windows.h>

#include <string>

#include "common/error.h"
#include "desktop/shell_context.h"

namespace marram::desktop {

// Shows `question` over `owner` and returns the chosen label: with a message
// box, OK stands for the default button and Cancel for the cancel button.
// Closing the dialog (Escape, its close box, DismissQuestions) answers the
// cancel button. Runs a modal loop on the calling thread.
Result<std::string> AskModally(HWND owner, const Question& question);

// Closes the questions open on `thread` as their close box does. Callable
// from any thread.
void DismissQuestions(DWORD thread);

}  // namespace marram::desktop
