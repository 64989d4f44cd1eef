// The report of data files the game cannot do without: the installed receiver, or the log.
#include "script/data_file_report.h"

#include <filesystem>
#include <system_error>

#include "base/debug_log.h"
#include "script/interrupt_check.h"

namespace application {

namespace {

// Sends reports of failed data files to one installed receiver, or to the log when there is none,
// and builds the texts that describe such failures. Both report functions first ask
// FailuresUnsaid, then look at this shared pointer. The pointer is not owned here, so a receiver
// must stay alive until another, or null, is installed.
DataFileReceiver* receiver = nullptr;

// The reason given, or that the file did not load.
std::string_view ReasonOr(std::string_view why) { return why.empty() ? std::string_view("it did not load") : why; }

}  // namespace

DataFileReceiver* SetDataFileReceiver(DataFileReceiver* next) {
    DataFileReceiver* previous = receiver;
    receiver = next;
    return previous;
}

void ReportDataFileFailed(std::string_view file, std::string_view why) {
    if (FailuresUnsaid()) return;
    // The receiver gets the reason as it came, even empty; only the log line fills in a default.
    if (receiver) {
        receiver->OnDataFileFailed(file, why);
        return;
    }
    vorlin::DebugLog(vorlin::kLogAlways) << "data file \"" << file << "\": " << ReasonOr(why) << "\n";
}

void ReportDataFileLoadFailed(std::string_view file, std::string_view loadFailure) {
    ReportDataFileFailed(file, LoadFailureReason(file, loadFailure));
}

void ReportDataFileFellBack(std::string_view file, std::string_view why, std::string_view answer) {
    if (FailuresUnsaid()) return;
    if (receiver) {
        receiver->OnDataFileFellBack(file, why, answer);
        return;
    }
    vorlin::DebugLog(vorlin::kLogAlways) << "data file \"" << file << "\": " << ReasonOr(why) << "; " << answer << "\n";
}

std::string WhyFileUnloadable(const std::string& path) {
    // With an error code passed in, status reports a failure through its result instead of
    // throwing, and failures other than a missing file end in the last answer.
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (status.type() == std::filesystem::file_type::not_found) return "no such file";
    if (status.type() == std::filesystem::file_type::directory) return "a folder, not a file";
    return "the file could not be read";
}

std::string DataFileReason(std::string_view why, const std::string& path) {
    // The file system is asked only when no reason was given.
    return why.empty() ? WhyFileUnloadable(path) : std::string(why);
}

std::string_view LoadFailureReason(std::string_view file, std::string_view failure) {
    // For file "a.lua" and failure "a.lua: bad token", 5 + 2 characters go and "bad token" is
    // left. The result is a view into the caller's text, so it must not outlive it.
    if (failure.starts_with(file) && failure.substr(file.size()).starts_with(": ")) failure.remove_prefix(file.size() + 2);
    return failure;
}

std::string DataFileFallbackLine(std::string_view file, const std::string& path, std::string_view why,
                                 std::string_view answer) {
    std::string line = "data file \"";
    line.append(file).append("\" (").append(path).append("): ").append(DataFileReason(why, path));
    return line.append("; ").append(answer);
}

std::string DataFileEndLine(std::string_view outcome, std::string_view file, std::string_view path,
                            std::string_view why) {
    // The ending is compared with case, so "A.LUA" counts as a "file".
    const std::string_view kind = file.ends_with(".lua") ? "script" : "file";
    std::string line = "the game ";
    line.append(outcome).append(": ").append(kind).append(" \"").append(file).append("\" (").append(path);
    return line.append("): ").append(why);
}

}  // namespace application
