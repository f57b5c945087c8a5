#include "settings/VigiloGlb.h"

#include "platform/KeyStore.h"

#include <QCollator>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>

QString SettingsKey;
QString ToolsKey;
QString ServerHistoryFile;

namespace {

void buildKeys(const QString& rootPath)
{
    SettingsKey = QStringLiteral("\\%1\\Settings").arg(rootPath);
    // Extends SettingsKey, so that one must be assigned first.
    ToolsKey = QStringLiteral("%1\\Tools").arg(SettingsKey);
}

} // namespace

void InitSettingsKeys(platform::KeyStore& registry)
{
    const QString root = QStringLiteral("Ordwell");
    buildKeys(root);   // usable even when the store cannot be opened
    registry.openKey(root, true);
    buildKeys(registry.currentPath());
    registry.closeKey();
}

namespace history {

QStringList parse(const QByteArray& content)
{
    // The cut is made on the raw bytes, before decoding, so nothing after a NUL reaches the
    // decoder.
    const qsizetype nul = content.indexOf('\0');
    const QByteArray bytes = nul >= 0 ? content.left(nul) : content;
    QStringDecoder decode(QStringDecoder::System);
    const QString text = decode(bytes);
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        lines << text.mid(start, i - start);
        // Steps over the LF of a CR LF pair, which would otherwise yield an extra empty name. For
        // "a\r\nb" the CR at 1 ends "a", i moves to 2 and start becomes 3, where "b" begins.
        if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    // Text that ends in a line break leaves start equal to the size, so no empty name is added:
    // "a\r\n" gives one name.
    if (start < text.size())
        lines << text.mid(start);
    return lines;
}

QByteArray format(const QStringList& names)
{
    QString text;
    // The reader skips a byte order mark at the start of the file: a first name that
    // begins with that character gets one more in front, so it is read back whole.
    if (!names.isEmpty() && names.first().startsWith(QChar(0xFEFF)))
        text += QChar(0xFEFF);
    for (const QString& name : names)
        text += name + QStringLiteral("\r\n");
    QStringEncoder encode(QStringEncoder::System);
    return encode(text);
}

int compare(const QString& a, const QString& b)
{
    // Built once per thread and then reused, since sorting calls this for many pairs.
    static thread_local QCollator collator = [] {
        QCollator c;
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    const int byCollation = collator.compare(a, b);
    if (byCollation != 0)
        return byCollation;
    // Breaks ties between names the collator takes as equal though they differ in more than letter
    // case; 0 means that both comparisons found them equal.
    return a.compare(b, Qt::CaseInsensitive);
}

qsizetype insertPosition(const QStringList& sorted, const QString& name)
{
    // A binary search, so the list must already be in the order of compare. Adding "ALPHA" to
    // "alpha", "Beta" gives 1: it goes past its equal and stops before "Beta".
    const auto at = std::upper_bound(sorted.begin(), sorted.end(), name,
                                     [](const QString& a, const QString& b) { return compare(a, b) < 0; });
    return at - sorted.begin();
}

QStringList sorted(QStringList names)
{
    std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return compare(a, b) < 0; });
    return names;
}

bool hasText(const QString& name)
{
    // Code units up to U+0020 count as blank, so a no-break space (U+00A0) is text; an empty name
    // gives false.
    return std::any_of(name.begin(), name.end(), [](QChar c) { return c.unicode() > ' '; });
}

bool contains(const QStringList& names, const QString& name)
{
    return std::any_of(names.begin(), names.end(),
                       [&](const QString& n) { return n.compare(name, Qt::CaseInsensitive) == 0; });
}

} // namespace history

QString DefaultPassword()
{
    platform::KeyStore registry;
    const QString key = SettingsKey.isEmpty() ? QStringLiteral("\\Ordwell\\Settings") : SettingsKey;
    // Falls through to the shipped value when the key does not open or lacks the value.
    if (registry.openKey(key, false) && registry.valueExists(QStringLiteral("DefaultPassword")))
        return registry.readString(QStringLiteral("DefaultPassword"));
    return QString::fromLatin1(ShippedDefaultPassword);
}

namespace {

QString settingsKeyPath()
{
    return SettingsKey.isEmpty() ? QStringLiteral("\\Ordwell\\Settings") : SettingsKey;
}

const QString KeepTreeStateValue = QStringLiteral("KeepTreeState");

} // namespace

bool KeepTreeState()
{
    platform::KeyStore registry;
    // The order matters: the value is read only once the key is open and the value is known to
    // exist. Any integer but 0 means on.
    return registry.openKey(settingsKeyPath(), false) && registry.valueExists(KeepTreeStateValue)
           && registry.readInteger(KeepTreeStateValue) != 0;
}

void SetKeepTreeState(bool keep)
{
    platform::KeyStore registry;
    registry.openKey(settingsKeyPath(), true);
    registry.writeInteger(KeepTreeStateValue, keep ? 1 : 0);
}
