/*
 * Writes files for the text window and prepares the names and filters used to choose them. The
 * bytes are written as given, so text for a file in the system's encoding goes through
 * localEncoded() first. The name functions work on strings alone and do not look at the disk.
 */
#include "textview/TextFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include <stdexcept>

namespace textview {

void writeFileBytes(const QString& fileName, const QByteArray& bytes)
{
    // The data goes to a temporary file that replaces the target only in commit(). If a step
    // fails, the exception leaves an existing file as it was.
    QSaveFile file(fileName);
    auto fail = [&] {
        throw std::runtime_error(
            QStringLiteral("Cannot create file \"%1\". %2").arg(QDir::toNativeSeparators(fileName), file.errorString()).toStdString());
    };
    if (!file.open(QIODevice::WriteOnly))
        fail();
    if (file.write(bytes) != bytes.size())
        fail();
    if (!file.commit())
        fail();
}

QByteArray localEncoded(const QString& text)
{
    QStringEncoder encoder(QStringConverter::System, QStringConverter::Flag::Stateless);
    return encoder.encode(text);
}

QString localDecoded(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringConverter::System);
    return decoder.decode(bytes);
}

QString htmlExportFileName(const QString& fileName)
{
    qsizetype slash = fileName.lastIndexOf(QLatin1Char('/'));
#ifdef Q_OS_WIN
    slash = std::max(slash, fileName.lastIndexOf(QLatin1Char('\\')));
#endif
    // Only the name part counts: "/a.b/report" becomes "/a.b/report.html", while "report.txt"
    // stays.
    const QStringView namePart = QStringView(fileName).mid(slash + 1);
    if (namePart.contains(QLatin1Char('.')))
        return fileName;
    return fileName + QLatin1String(".html");
}

QString htmlSuggestion(const QString& lastName)
{
    if (lastName.isEmpty() || lastName.endsWith(QLatin1String(".html"), Qt::CaseInsensitive)
        || lastName.endsWith(QLatin1String(".htm"), Qt::CaseInsensitive))
        return lastName;
    qsizetype slash = lastName.lastIndexOf(QLatin1Char('/'));
#ifdef Q_OS_WIN
    slash = std::max(slash, lastName.lastIndexOf(QLatin1Char('\\')));
#endif
    // "q.sql" becomes "q.html"; in "/a.b/q" the dot belongs to the folder, so the suffix is
    // appended.
    const qsizetype dot = lastName.lastIndexOf(QLatin1Char('.'));
    // A dot that starts the name part (".profile") is no suffix.
    const QString stem = dot > slash + 1 ? lastName.left(dot) : lastName;
    return stem + QLatin1String(".html");
}

QString platformFileFilter(const QString& filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    // Parts come in pairs, and an unpaired last one is dropped. "SQL (*.sql)|*.sql;*.txt" becomes
    // "SQL (*.sql *.txt)".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i].trimmed();
        const QString patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts).join(QLatin1Char(' '));
        // The dialog reads the patterns from the last parentheses: put them there.
        if (description.endsWith(QLatin1Char(')'))) {
            const qsizetype open = description.lastIndexOf(QLatin1Char('('));
            if (open >= 0)
                description = description.left(open).trimmed();
        }
        out << QStringLiteral("%1 (%2)").arg(description, patterns);
    }
    // Without a "|" there is no pair, and the filter is returned unchanged.
    if (out.isEmpty())
        return filter;
    return out.join(QLatin1String(";;"));
}

} // namespace textview
