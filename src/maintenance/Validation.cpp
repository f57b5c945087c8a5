/*
 * Validates a database through the server's services, either online or with the database to
 * itself, and turns both kinds of answer into one ValidationResult. Online, runValidation reads
 * the report block by block and readOnlineReport adds up its counts. Otherwise the findings arrive
 * as an fb::Error whose text is the summary, and that is parsed into the same counts. Either way
 * the errors and counts must be complete before verdict words them for the summary line.
 */
#include "maintenance/Validation.h"

#include "fb/BackupProgress.h"
#include "fb/Error.h"
#include "fb/SqlText.h"

#include <chrono>

namespace maintenance {

namespace {

// An online report line without its time stamp ("20:00:01.32 ").
std::string withoutTime(const std::string& line)
{
    const std::string text = fb::trimmedText(line);
    const size_t blank = text.find(' ');
    // The length test comes first so that positions 2 and 5 exist. The colons are needed as well:
    // "Relation 131" also has its first blank at 8, and without them it would lose its first word.
    if (blank != std::string::npos && blank >= 8 && text[2] == ':' && text[5] == ':')
        return fb::trimmedText(text.substr(blank + 1));
    return text;
}

} // namespace

// Words the total and then each count, for example "3 errors found: EMPLOYEE 2, JOB 1".
std::string ValidationResult::verdict() const
{
    if (errors == 0)
        return "no errors found";
    std::string text = fb::groupedNumber(errors) + (errors == 1 ? " error found:" : " errors found:");
    for (size_t i = 0; i < counts.size(); ++i)
        text += (i ? ", " : " ") + counts[i].what + " " + fb::groupedNumber(counts[i].count);
    return text;
}

// Adds to the result and resets nothing, so it can be called once for each block of output. Lines
// of neither known form are passed over.
void readOnlineReport(const std::vector<std::string>& lines, ValidationResult& result)
{
    for (const std::string& line : lines) {
        const std::string text = withoutTime(line);
        // Error lines are kept as text but not counted; the total comes from the relation lines,
        // so counting both would count the same damage twice.
        if (text.rfind("Error:", 0) == 0) {
            result.errorLines.push_back(text);
            continue;
        }
        // "Relation 131 (EMPLOYEE) : 1 ERRORS found"
        const size_t open = text.find(" (");
        const size_t close = text.find(") : ");
        const size_t found = text.find(" ERRORS found");
        if (text.rfind("Relation ", 0) != 0 || open == std::string::npos || close == std::string::npos
            || found == std::string::npos || close < open)
            continue;
        // The number lies between ") : " and " ERRORS found". In the example above close is 22 and
        // found is 27, so one character is taken from position 26.
        const std::string number = text.substr(close + 4, found - close - 4);
        // Eighteen digits always fit into int64_t, so together with the digit test this keeps
        // std::stoll from throwing.
        if (number.empty() || number.size() > 18 || number.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const int64_t n = std::stoll(number);
        // The name starts two characters after open, past the blank and the bracket: from 14,
        // eight characters long, which gives EMPLOYEE.
        result.counts.push_back({text.substr(open + 2, close - open - 2), n});
        result.errors += n;
    }
}

ValidationResult runValidation(const Server& server, const std::string& database,
                               const fb::ValidationOptions& options, bool online, Observer& observer)
{
    const auto start = std::chrono::steady_clock::now();
    // Said before anything starts, because a run begins as stoppable and a validation is not.
    observer.stoppable(false);
    ValidationResult result;
    result.online = online;
    observer.whatIfLeft("the server finishes the validation on its own; its log names each damaged page");
    fb::Service service = server.attachService();
    if (online) {
        fb::startOnlineValidation(service, database);
        for (;;) {
            fb::Service::Output out = service.readOutput(1);
            observer.stopRequested();   // not stoppable; asked as after every read
            if (!out.lines.empty()) {
                observer.serviceLines(out.lines);
                readOnlineReport(out.lines, result);
            }
            // Tested after the lines are handled, since the last block can carry lines and the end
            // together.
            if (out.endOfOutput)
                break;
        }
    } else {
        observer.step(std::string("Validating ") + (options.full ? "pages, records and their fragments" : "pages")
                      + (options.readOnly ? ", changing nothing" : "") + "; the server answers when it has ended");
        // Returning without an error means that nothing was found, and errors stays 0. Damage is
        // reported through the exception, so the catch below is a regular way to a result and not
        // only a failure path.
        try {
            fb::startValidation(service, database, options);
            std::vector<std::string> lines = fb::readToEnd(service);
            if (!lines.empty())
                observer.serviceLines(lines);
        } catch (const fb::Error& e) {
            if (e.code() == fb::ValidationSummaryCode) {
                // The summary's text gives the counts, and the total is summed from them.
                result.counts = fb::parseValidationSummary(e.what());
                for (const fb::ValidationCount& c : result.counts)
                    result.errors += c.count;
                // A summary without counts is an error all the same.
                if (result.errors == 0)
                    result.errors = 1;
                std::vector<std::string> lines;
                std::string text = e.what();
                // Splits the text at line breaks for the observer. Stepping to end + 1 skips the
                // break, and a break at the very end adds no empty line.
                for (size_t from = 0; from < text.size();) {
                    size_t end = text.find('\n', from);
                    if (end == std::string::npos)
                        end = text.size();
                    lines.push_back(text.substr(from, end - from));
                    from = end + 1;
                }
                observer.serviceLines(lines);
            } else if (e.code() == fb::ValidationNeedsDatabaseCode) {
                // Keeps the server's code and words and adds the two ways on, online validation or
                // a shutdown.
                throw fb::Error(e.code(), e.what() + std::string("\nThe full validation needs the database to itself: "
                                                                 "use the online validation while it is in use, or "
                                                                 "shut it down (single) first"));
            } else {
                throw;
            }
        }
    }
    // Reached after a summary error too: it was turned into a result, and the service still has to
    // be let go.
    service.detach();
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.summary = std::string(online ? "Online validation of " : "Validation of ") + fileName(database) + ": "
                     + result.verdict() + " (" + durationText(result.seconds) + ")";
    if (result.errors > 0 && !online)
        result.summary += ". The server's log names each damaged page";
    return result;
}

} // namespace maintenance
