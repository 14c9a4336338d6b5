// The two failures that every writer of a user's file (the settings, a
// project, the documentation files) reports, each with one line and one
// stop box, the same wherever it happens.
#pragma once

#include <string>

namespace qmx {

// -1003, source "QMX-410 Tools": "Cannot open the file during saving. Check
// if the file exists or using." naming the file and, when given, the
// system's reason (" Cause: <reason>.").
void ReportOpenForSaveFailure(const std::string& path, const std::string& cause = {});
// -1006, source "QMX-410Tools": "Cannot save the file." with the cause (at
// most 255 bytes of it) and the path; for a file that a failed write in
// place left broken, `wholeCopy` names where the save's text is whole.
void ReportSaveFailure(const std::string& path, std::string cause, const std::string& wholeCopy = {});

}  // namespace qmx
