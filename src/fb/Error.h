#pragma once

#include <stdexcept>
#include <string>

namespace Firebird { class IStatus; }

namespace fb {

// The one error type of the database layer: the Firebird error code (the first
// gds code of the status vector, 0 for errors found by this layer itself) and the
// client library's formatted message.
class Error : public std::runtime_error {
public:
    Error(long code, const std::string& message);

    long code() const noexcept { return m_code; }

    // True for the client library's network and shutdown errors: the server closed the
    // connection or cannot be reached, so an attachment that gave it is gone.
    bool connectionLost() const noexcept;
    // True for the client library's errors of a connection that never came about: no
    // server answered at the address, or it turned the connection down.
    bool connectFailed() const noexcept;
    // True when the server refused the login: an unknown user or a wrong password.
    bool loginRefused() const noexcept;

    // Builds the error from a status vector the client library filled.
    static Error fromStatus(const Firebird::IStatus* status);

private:
    long m_code;
};

// Thrown when an answer buffer of the server cannot be read (truncated or malformed).
[[noreturn]] void throwMalformed(const std::string& what);

} // namespace fb
