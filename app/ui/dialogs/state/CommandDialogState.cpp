/*
 * Chooses which target buttons the reset and target dialogs offer, from the object's kind and the
 * include-modules flag.
 */
#include "app/ui/dialogs/state/CommandDialogState.h"

#include "common/Utility.h"

namespace qmx::dialogs {

TargetButtons PlanTargetButtons(const std::string& kind, int mayIncludeModules) {
  TargetButtons buttons;
  if (mayIncludeModules == 1) {
    buttons.all = true;
    buttons.selected = CompareNoCase(kind, "PROJECT") != 0;
  }
  return buttons;
}

}  // namespace qmx::dialogs
