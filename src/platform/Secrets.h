#pragma once

#include <QString>

#include <string>

namespace platform {

// Keeps passwords held in memory out of core dumps: once called, the process writes no
// core file on a crash or on Ctrl-\ (and others may not attach a debugger to it). Call it
// as soon as a password is in memory; calling it again changes nothing.
void keepSecretsOutOfCoreDumps();

// Overwrites a password's characters before the buffer is given up, then empties it. A
// QString whose characters another string shares is only emptied.
void wipe(std::string& secret);
void wipe(QString& secret);

// Wipes a password when the scope ends, on every way out.
class WipeAtEnd {
public:
    explicit WipeAtEnd(std::string& secret) : m_secret(secret) {}
    ~WipeAtEnd() { wipe(m_secret); }
    WipeAtEnd(const WipeAtEnd&) = delete;
    WipeAtEnd& operator=(const WipeAtEnd&) = delete;

private:
    std::string& m_secret;
};

} // namespace platform
