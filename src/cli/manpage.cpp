// Writes vigilo-cli's manual page (roff) to the file named by the argument; run by the build.
#include "cli/Help.h"

#include <fstream>
#include <iostream>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: vigilo-cli-manpage OUTPUT\n";
        return 2;
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << cli::manPage();
    out.close();
    if (!out) {
        std::cerr << "vigilo-cli-manpage: cannot write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
