#include "actions/ServiceStream.h"

#include "actions/ServiceOutputReader.h"
#include "fb/Error.h"
#include "platform/Dialogs.h"
#include "textview/IBVerboseFrm.h"

#include <QDateTime>
#include <QLocale>
#include <QPointer>

namespace actions {

namespace {

// How long the window waits for the reader before it looks again whether it was closed.
constexpr int CloseCheckMs = 100;

} // namespace

QString serviceTimestamp()
{
    const QLocale locale;
    const QDateTime now = QDateTime::currentDateTime();
    return locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ')
           + locale.toString(now.time(), QLocale::LongFormat);
}

QString windowLine(const std::string& serviceLine)
{
    size_t first = 0;
    size_t last = serviceLine.size();
    while (first < last && static_cast<unsigned char>(serviceLine[first]) <= ' ')
        ++first;
    while (last > first && static_cast<unsigned char>(serviceLine[last - 1]) <= ' ')
        --last;
    return QString::fromUtf8(serviceLine.data() + first, static_cast<qsizetype>(last - first));
}

StreamEnd streamServiceOutput(fb::Service& service, TfrmVerbose* window, const QString& title)
{
    QPointer<TfrmVerbose> w(window);
    w->lines().Add(title);
    w->lines().Add(QStringLiteral("Service started at - ") + serviceTimestamp());
    w->lines().Add(QStringLiteral(" "));

    ServiceOutputReader reader(service);
    for (;;) {
        if (!w) {
            reader.stopAndWait();
            return StreamEnd::WindowDestroyed;
        }
        if (w->ClosedByUser())
            break;
        ServiceOutputReader::Batch batch = reader.take();
        for (const std::string& line : batch.lines)
            w->lines().Add(windowLine(line));
        if (batch.endOfOutput) {
            // The empty line with which the service has always reported its end.
            w->lines().Add(QString());
            break;
        }
        if (!batch.lines.empty())
            w->scrollToLastLines();
        if (!reader.waitForLines(CloseCheckMs))
            return StreamEnd::ApplicationEnding;
    }
    const bool closed = w->ClosedByUser();
    w->lines().Add(QStringLiteral("Service ended at - ") + serviceTimestamp());
    w->scrollToLastLines();
    if (!reader.stopAndWait())
        return StreamEnd::ApplicationEnding;
    return closed ? StreamEnd::ClosedByUser : StreamEnd::OutputEnded;
}

void showServiceError(const fb::Error& error, QWidget* parent)
{
    platform::showMessage(platform::MsgKind::Error,
                          QStringLiteral("Errorcode :") + QString::number(error.code()) + QStringLiteral("\r\n")
                              + QString::fromUtf8(error.what()),
                          platform::Ok, parent);
}

} // namespace actions
