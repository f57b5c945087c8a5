// vigilo-cli tree: the monitor tree as indented text, exactly as the window shows it.
#include "monitor/MonitorTree.h"
#include "cli/Command.h"
#include "fb/Service.h"

#include <QLocale>

#include <iostream>

namespace {

int runTree(const cli::Invocation& call)
{
    cli::Connection c = call.connection();
    fb::Service service = fb::Service::attach(c.protocol, c.server, c.login);
    monitor::LiveSource source(service, c.protocol, c.server, c.login);
    monitor::Content content = monitor::build(source, QLocale());
    service.detach();
    std::cout << monitor::toText(content).toStdString() << std::flush;
    return std::cout ? 0 : 1;
}

const cli::Registration registration({
    .name = "tree",
    .summary = "Print the monitor tree as indented text, as the window shows it",
    .connects = true,
    .run = &runTree,
});

} // namespace
