/*
 * Turns finished JSON values into indented UTF-8 on std::cout, and supplies the shared format
 * option and the UTC time form that go with it; both printJson overloads end in one print
 * function, so objects and arrays are written and checked alike.
 */
#include "cli/JsonOutput.h"

#include <QJsonDocument>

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
    if (!time.isValid())
        return QJsonValue::Null;
    return time.toUTC().toString(Qt::ISODate);
}

namespace {

int print(const QJsonDocument& document)
{
    const QByteArray text = document.toJson(QJsonDocument::Indented);
    std::cout.write(text.constData(), text.size());
    // Flushing first brings a failed write into the stream state, which the next line turns into
    // the exit code.
    std::cout.flush();
    return std::cout ? 0 : 1;
}

} // namespace

int printJson(const QJsonObject& document) { return print(QJsonDocument(document)); }
int printJson(const QJsonArray& document) { return print(QJsonDocument(document)); }

} // namespace cli
