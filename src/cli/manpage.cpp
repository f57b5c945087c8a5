// Writes vigilo-cli's manual page (roff), or with --bash-completion its bash completion
// script, to the file named by the argument; run by the build.
#include "cli/Help.h"

#include <cstring>
#include <fstream>
#include <iostream>

int main(int argc, char** argv)
{
    const bool completion = argc == 3 && std::strcmp(argv[1], "--bash-completion") == 0;
    if (argc != 2 && !completion) {
        std::cerr << "usage: vigilo-cli-manpage [--bash-completion] OUTPUT\n";
        return 2;
    }
    const char* path = argv[argc - 1];
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << (completion ? cli::bashCompletion() : cli::manPage());
    out.close();
    if (!out) {
        std::cerr << "vigilo-cli-manpage: cannot write " << path << "\n";
        return 1;
    }
    return 0;
}
