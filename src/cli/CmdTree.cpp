// vigilo-cli tree: the monitor tree as indented text, exactly as the window shows it.
#include "app/MonitorTree.h"
#include "cli/CliCommon.h"
#include "fb/Service.h"

#include <QLocale>

#include <iostream>

namespace {

int runTree(const QStringList& args)
{
    cli::Options options(args, cli::connectionOptionNames());
    if (!options.positional().isEmpty())
        throw cli::UsageError("unexpected argument " + options.positional().first().toStdString());
    cli::Connection c = cli::connectionFrom(options);
    fb::Service service = fb::Service::attach(c.protocol, c.server, c.login);
    monitor::LiveSource source(service, c.protocol, c.server, c.login);
    monitor::Content content = monitor::build(source, QLocale());
    service.detach();
    std::cout << monitor::toText(content).toStdString() << std::flush;
    return 0;
}

cli::Registration reg({"tree", "tree [--server NAME] [--protocol Local|NamedPipe|SPX|TCP] [--user NAME]", &runTree});

} // namespace
