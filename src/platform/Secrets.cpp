#include "platform/Secrets.h"

#include <cstring>

#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace platform {

void keepSecretsOutOfCoreDumps()
{
#ifdef __linux__
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
}

void wipe(std::string& secret)
{
    if (!secret.empty())
        ::explicit_bzero(secret.data(), secret.size());
    secret.clear();
}

void wipe(QString& secret)
{
    // Written over only when no other string shares the characters (the others still use them).
    if (!secret.isEmpty() && secret.isDetached())
        ::explicit_bzero(secret.data(), static_cast<size_t>(secret.size()) * sizeof(QChar));
    secret.clear();
}

} // namespace platform
