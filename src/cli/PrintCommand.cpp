/*
 * Builds the print command's description around a handler the caller supplies, and holds the paper
 * list and the argument check that go with it.
 */
#include "cli/PrintCommand.h"

namespace cli {

const std::vector<std::string>& paperNames()
{
    // Built on the first call and kept until the program exits, so the returned reference stays
    // valid.
    static const std::vector<std::string> names = {"A3", "A4", "A5", "Letter", "Legal", "Executive"};
    return names;
}

Command printCommand(std::function<int(const Invocation&)> run)
{
    // Designated initializers must keep the order in which Command and Option declare their
    // members.
    return {
        .name = "print",
        .summary = "Print a text file through the text window's print engine into a PDF file",
        .arguments = {{"FILE", "The text file, in the system's encoding"}},
        .options = {{.name = "pdf", .valueName = "OUT.pdf", .description = "The PDF file to write", .required = true},
                    {.name = "title", .valueName = "TEXT", .description = "The title in the page header"},
                    {.name = "paper", .valueName = "SIZE", .description = "The paper size", .choices = paperNames()}},
        .notes = "Prints one line with the file name and the number of pages.\n\n"
                 "Printing comes with the desktop package vigilo: vigilo-cli hands the run to its helper "
                 "vigilo-print.",
        .run = std::move(run),
    };
}

void checkPrintArguments(const Invocation& call)
{
    // Catches an empty value, as from --pdf ""; whether the file can be written is not tested
    // here.
    if (call.value("pdf").isEmpty())
        throw UsageError("--pdf needs a file name");
}

} // namespace cli
