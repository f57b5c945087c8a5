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
    monitor::LiveSource source(fb::Service::attach(c.protocol, c.server, c.login), c.protocol, c.server, c.login);
    monitor::Content content = monitor::build(source, QLocale());
    source.takeService().detach();
    std::cout << monitor::toText(content).toStdString() << std::flush;
    // What the login could not read is said once, beside what it could.
    if (!content.notice.isEmpty())
        std::cerr << "vigilo-cli tree: " << content.notice.toStdString() << "\n";
    return std::cout ? 0 : 1;
}

const cli::Registration registration({
    .name = "tree",
    .summary = "Print the monitor tree as indented text, as the window shows it",
    .connects = true,
    .run = &runTree,
});

} // namespace
