/*
 * Builds the two save-failure reports, each posted once as an error log line and once as a stop
 * box carrying the same facts. The log keeps everything on one line while the box breaks it into
 * lines. Optional parts (the cause, the whole copy) become empty strings when absent, so one
 * format string serves both cases.
 */
#include "app/model/SaveFailures.h"

#include "app/model/Logging.h"
#include "common/Utility.h"

namespace qmx {

namespace {
constexpr size_t kMaxCauseLength = 255;
}  // namespace

void ReportOpenForSaveFailure(const std::string& path, const std::string& cause) {
  // An empty cause adds nothing; a cause "denied" appends " Cause: denied." right after "File:
  // <path>.".
  const std::string because = cause.empty() ? std::string() : StrFormat(" Cause: %s.", cause.c_str());
  PostLog(kLogError, kLogSource,
          StrFormat("[Error Code: %d] Cannot open the file during saving. Check if the file exists or using. File: "
                    "%s.%s",
                    err::kFileOpenForSave, path.c_str(), because.c_str()));
  ShowBox(StrFormat("Cannot open the file during saving. Check if the file exists or using.\nError Code: %d. "
                    "File: %s.%s",
                    err::kFileOpenForSave, path.c_str(), because.c_str()),
          kBoxIconStop);
}

void ReportSaveFailure(const std::string& path, std::string cause, const std::string& wholeCopy) {
  // The cut comes before any formatting, so a 300-byte cause shows only its first 255 bytes in
  // both the line and the box.
  if (cause.size() > kMaxCauseLength) cause.resize(kMaxCauseLength);
  const std::string broken =
      wholeCopy.empty() ? std::string()
                        : StrFormat("The file is now broken; its whole copy, the text of this save, is %s.",
                                    wholeCopy.c_str());
  // The separator before `broken` is a blank in the line and a line break in the box, and it is
  // dropped together with `broken` when no whole copy is named, so the text then ends at "Path:
  // <path>.".
  PostLog(kLogError, kLogSourceNoBlank,
          StrFormat("[Error Code: %d] Cannot save the file. Cause: %s. Path: %s.%s%s", err::kFileSave, cause.c_str(),
                    path.c_str(), broken.empty() ? "" : " ", broken.c_str()));
  ShowBox(StrFormat("Cannot save the file. Cause: %s.\nError Code: %d. Path: %s.%s%s", cause.c_str(), err::kFileSave,
                    path.c_str(), broken.empty() ? "" : "\n", broken.c_str()),
          kBoxIconStop);
}

}  // namespace qmx
