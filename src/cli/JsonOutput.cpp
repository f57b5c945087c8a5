/*
 * Turns values and whole documents into the JSON that commands print for scripts. The small
 * converters map unknown values to null; both printJson overloads end in one print function, which
 * records that a document was written. printFailureDocument reads that record, so a failing run
 * adds an error document only if none came before.
 */
#include "cli/JsonOutput.h"

#include <QJsonDocument>

#include <atomic>
#include <iostream>

namespace cli {

const Option& formatOption()
{
    static const Option option{.name = "format",
                               .valueName = "FORMAT",
                               .description = "The output: text for people, json for scripts",
                               .choices = {"text", "json"},
                               .defaultValue = "text"};
    return option;
}

bool wantsJson(const Invocation& call)
{
    return call.value(formatOption().name) == QLatin1String("json");
}

QJsonValue isoUtc(const QDateTime& time)
{
    // toString on an invalid time would give an empty string, which the output reserves for known
    // empty texts.
    if (!time.isValid())
        return QJsonValue::Null;
    return time.toUTC().toString(Qt::ISODate);
}

QJsonValue textOrNull(const std::string& text)
{
    return text.empty() ? QJsonValue(QJsonValue::Null) : QJsonValue(QString::fromStdString(text));
}

QJsonValue idOrNull(int64_t id)
{
    return id == 0 ? QJsonValue(QJsonValue::Null) : QJsonValue(static_cast<qint64>(id));
}

namespace {

std::atomic<bool> g_written{false};

int print(const QJsonDocument& document)
{
    // Set before writing, so a document that fails halfway still counts and no second one follows
    // it.
    g_written = true;
    const QByteArray text = document.toJson(QJsonDocument::Indented);
    std::cout.write(text.constData(), text.size());
    std::cout.flush();
    return std::cout ? 0 : 1;
}

} // namespace

int printJson(const QJsonObject& document) { return print(QJsonDocument(document)); }

bool jsonWritten() { return g_written; }

void printFailureDocument(const Invocation& call, const std::string& message)
{
    if (wantsJson(call) && !jsonWritten())
        printJson(QJsonObject{{"error", QString::fromStdString(message)}, {"exitCode", 1}});
}
int printJson(const QJsonArray& document) { return print(QJsonDocument(document)); }

} // namespace cli
