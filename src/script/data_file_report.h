// Data files the game cannot do without: a file of the game's data (a script table, a stage, an
// object bank) that did not load, or that loaded and failed to run, is reported here by the
// subsystem that reads it. The game installs the receiver that ends the run in the start-up
// scripts' form (one line: the file, the path searched, the reason; exit code 2); a file whose
// reader has an empty answer to go on with is reported as a fallback, said once with its path, and
// the game goes on.
// Without a receiver (tools, tests) each report is one always-shown log line naming the file.
#pragma once

#include <string>
#include <string_view>

namespace application {

class DataFileReceiver {
public:
    virtual ~DataFileReceiver() = default;
    // The file is missing, unreadable or broken; an empty reason: it did not load (the receiver
    // asks the file system why).
    virtual void OnDataFileFailed(std::string_view file, std::string_view why) = 0;
    // The file did not load and the reader goes on with its empty answer.
    virtual void OnDataFileFellBack(std::string_view file, std::string_view why, std::string_view answer) = 0;
};

// Installs the receiver of the reports (null: none); answers the one it replaced.
DataFileReceiver* SetDataFileReceiver(DataFileReceiver* receiver);

void ReportDataFileFailed(std::string_view file, std::string_view why = {});
// Reports the file with a load state's failure text ("FILE: WHY"; the reason is what follows the
// file's name).
void ReportDataFileLoadFailed(std::string_view file, std::string_view loadFailure);
void ReportDataFileFellBack(std::string_view file, std::string_view why, std::string_view answer);

// Why the file at that path did not load, as far as the file system tells: "no such file", "a
// folder, not a file", or "the file could not be read".
std::string WhyFileUnloadable(const std::string& path);
// The reason given, else why the file at that path did not load.
std::string DataFileReason(std::string_view why, const std::string& path);
// The reason in a load state's failure text "FILE: WHY"; the whole text when it names no file.
std::string_view LoadFailureReason(std::string_view file, std::string_view failure);

// The line a fallback is said with: "data file "FILE" (PATH): WHY; ANSWER".
std::string DataFileFallbackLine(std::string_view file, const std::string& path, std::string_view why,
                                 std::string_view answer);

// The one line of a run that ends over a file: "the game OUTCOME: script "FILE" (PATH): WHY"
// ("file" in place of "script" for a file that is not a Lua script).
std::string DataFileEndLine(std::string_view outcome, std::string_view file, std::string_view path,
                            std::string_view why);

}  // namespace application
