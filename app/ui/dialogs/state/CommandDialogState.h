// The toolkit-free part of the reset and target dialogs: which target
// buttons they offer. (The serial-setting dialog's text and choices are
// common/SerialSetting.h's.)
#pragma once

#include <string>

namespace qmx::dialogs {

// ---- reset and target dialogs ---------------------------------------------------------

// The two target buttons: "... NA && IOs" (the adapter or project with all its
// modules) and the selected-object button.
struct TargetButtons {
  bool all = false;
  bool selected = true;
};

// With the flag 1 both are offered, except that a project ("PROJECT", any
// case) has no selected-object button; with 0 only the selected object.
TargetButtons PlanTargetButtons(const std::string& kind, int mayIncludeModules);

}  // namespace qmx::dialogs
