/*
 * Runs a Firebird instance of a test's own by calling the scripts/fbserver program and by sending
 * signals to the server process. start() asks the script to bring the instance up and then reads
 * its host, folders and log path back from the script's env output. The signal methods find the
 * process through server.pid under the root folder learned there, so they need a start() that
 * succeeded first.
 */
#include "support/PrivateServer.h"

#include "support/TestServer.h"

#include <csignal>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsupport {

namespace {

const std::string FbServer = std::string(VIGILO_SOURCE_DIR) + "/scripts/fbserver";

ProgramResult fbserver(const std::vector<std::string>& args)
{
    ProgramResult r = runWithTestLogin(FbServer, args, {{"VIGILO_FB_PASSWORD", TestServer::get().login.password}});
    if (r.exitCode != 0)
        throw std::runtime_error("scripts/fbserver " + args.front() + " failed: " + r.err);
    return r;
}

} // namespace

PrivateServer::PrivateServer(const std::string& name) : login(TestServer::get().login), m_name(name)
{
    start();
}

PrivateServer::~PrivateServer()
{
    try {
        if (m_frozen)
            resume();
        fbserver({"destroy", m_name});
    } catch (const std::exception&) {
        // a later run of the same name replaces it
    }
}

void PrivateServer::start()
{
    // On the first start host is empty, so port 3300 is asked for; on a restart "localhost/3301"
    // asks for 3301 again.
    const size_t port = host.rfind('/');
    fbserver({"start", m_name, port == std::string::npos ? "3300" : host.substr(port + 1)});
    // Lines as NAME='value'.
    std::istringstream lines(fbserver({"env", m_name}).out);
    for (std::string line; std::getline(lines, line);) {
        const size_t eq = line.find('=');
        // The value needs at least its two quotes. FIREBIRD='/x' has eq 8 and size 13, so two
        // characters from position 10 give /x.
        if (eq == std::string::npos || line.size() < eq + 3)
            continue;
        const std::string key = line.substr(0, eq);
        const std::string value = line.substr(eq + 2, line.size() - eq - 3);
        if (key == "FIREBIRD")
            m_root = value;
        else if (key == "VIGILO_FB_PORT")
            host = "localhost/" + value;
        else if (key == "VIGILO_FB_DATA")
            dataDir = value;
        else if (key == "VIGILO_FB_LOG")
            logFile = value;
    }
    if (m_root.empty() || host.empty() || dataDir.empty() || logFile.empty())
        throw std::runtime_error("scripts/fbserver env " + m_name + " said too little");
}

void PrivateServer::stop()
{
    fbserver({"stop", m_name});
}

long PrivateServer::serverPid() const
{
    std::ifstream pidFile(m_root + "/server.pid");
    long pid = 0;
    // kill() with 0 or a negative pid would signal whole groups of processes, and 1 is init.
    if (!(pidFile >> pid) || pid <= 1)
        throw std::runtime_error("no server process of instance " + m_name);
    return pid;
}

void PrivateServer::kill()
{
    if (::kill(static_cast<pid_t>(serverPid()), SIGKILL) != 0)
        throw std::runtime_error("the server process of instance " + m_name + " could not be killed");
    // SIGKILL ends a stopped process too, so nothing is left to resume.
    m_frozen = false;
}

void PrivateServer::freeze()
{
    if (::kill(static_cast<pid_t>(serverPid()), SIGSTOP) != 0)
        throw std::runtime_error("the server process of instance " + m_name + " could not be frozen");
    m_frozen = true;
}

void PrivateServer::resume()
{
    if (::kill(static_cast<pid_t>(serverPid()), SIGCONT) != 0)
        throw std::runtime_error("the server process of instance " + m_name + " could not be resumed");
    m_frozen = false;
}

} // namespace testsupport
