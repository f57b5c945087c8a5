#include "cli/ServiceOutput.h"

#include "fb/Error.h"
#include "fb/Service.h"
#include "platform/TerminationSignals.h"

#include <iostream>

namespace cli {

int interrupted(const char* command, int signal, const char* note)
{
    std::cerr << "vigilo-cli " << command << ": interrupted" << note << "\n";
    return 128 + signal;
}

int printServiceOutput(const char* command, fb::Service& service)
{
    platform::DeferredTermination deferred;
    for (;;) {
        fb::Service::Output out;
        try {
            out = service.readOutput();
        } catch (const fb::Error&) {
            // The client library closes every connection itself on Ctrl-C: that is no failure.
            if (const int signal = deferred.signal())
                return interrupted(command, signal);
            throw;
        }
        for (const std::string& line : out.lines)
            std::cout << line << '\n';
        std::cout.flush();
        if (!std::cout)
            return 1;
        if (out.endOfOutput) {
            service.detach();
            return 0;
        }
        if (const int signal = deferred.signal())
            return interrupted(command, signal);
    }
}

} // namespace cli
