#pragma once

#include "health/TransactionHealth.h"

#include <QColor>
#include <QLocale>
#include <QString>

#include <optional>
#include <vector>

// What the window shows of a transaction health and of the attachments in it: the
// labels, values and limits of the checks, the colours of the levels, the holder's fields
// and the questions asked before an attachment is ended. No widgets.
namespace health {

// A count, a counter or an id as every window of the health shows it: in the locale's
// digits with its thousands separator ("1,234,567" in English, "1.234.567" in German).
QString numberText(int64_t value, const QLocale& locale);

// "healthy", "warning", "critical", and the background the window marks it with: green,
// amber, red, light enough for dark text.
QString levelText(Level level);
QColor levelColor(Level level);

// "Next - OAT", "OST - OIT", "OAT - OIT", "Oldest transaction".
QString checkLabel(Check check);
// One sentence on what the check measures.
QString checkExplanation(Check check);
// The value: a number in the locale's digits, an age as "2 h 14 min".
QString checkValueText(const CheckResult& check, const QLocale& locale);
// A limit of a check: its value as checkValueText writes it, "off" for a limit switched
// off, "" for a check that has no such limit (OAT - OIT). The sweep interval as the OST -
// OIT limit is named as such.
QString warningLimitText(const CheckResult& check, int64_t sweepInterval, const QLocale& locale);
QString criticalLimitText(const CheckResult& check, const QLocale& locale);

// The verdict in one line: "healthy", or the level and the checks past a limit:
// "warning: Next - OAT 23,485 is above 20,000; Oldest transaction 2 h 14 min is above 1 h 0 min".
QString verdictText(const DatabaseHealth& health, const QLocale& locale);

// A server time of a snapshot in this machine's local time: "2026-12-16 15:27:41".
QString localTimeText(const fb::MonitoringSnapshot& snapshot, fb::ServerTime time);
QString durationQText(int64_t seconds);

struct Field {
    QString label;
    QString value;   // "—" for what the server leaves empty
};

// Every field of the holder: the attachment (id, user, role, remote protocol, address,
// host, OS user, process, PID, authentication, client version, when it attached) and
// its transaction (number, start and age, isolation, access, state). Empty without a holder.
std::vector<Field> holderFields(const DatabaseHealth& health, const QLocale& locale);

// Why there is no holder, or what to know about the one named; "" when nothing needs saying.
QString holderNote(const DatabaseHealth& health);

// The SQL of statements, each under a line "Statement 49, running since 15:28:02,
// transaction 1528:"; texts the server cut end in "…". "" for none.
QString statementsText(const fb::MonitoringSnapshot& snapshot, const std::vector<fb::MonStatement>& statements);

// "isql-fb, PID 4711, host dbhost" (what of it the server gives), or "" for none of it.
QString whereFrom(const fb::MonAttachment& attachment);

// The question before an attachment is ended.
QString endAttachmentQuestion(const fb::MonAttachment& attachment);

} // namespace health
