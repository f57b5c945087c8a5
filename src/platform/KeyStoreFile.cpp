// The key store off Windows: one UTF-8 text file, for example
//
//   ; Vigilo key store: keys below HKEY_CURRENT_USER, values in creation order.
//   [Ordwell]
//
//   [Ordwell\Settings]
//
//   [Ordwell\Settings\Tools]
//   "Title0"="isql"
//   "Path0"="/usr/bin/isql-fb"
//   "WorkingDir0"=""
//   "Params0"="-q"
//   "Count"=integer:1
//
// A key is a line "[path]", the names between the brackets exactly as they are, blanks
// included; its values follow, one a line: the quoted name, "=", then a quoted string
// or "integer:" and a decimal number. In quoted texts \\ \" \n \r \t
// and \uXXXX stand for themselves; every other character is written as it is.
// Empty lines and lines starting with ";" or "#" are ignored.

#include "platform/KeyStoreFile.h"

#include "platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QStringDecoder>

#include <optional>
#include <vector>

namespace platform {

using keystore::Key;
using keystore::Value;

namespace {

// Limit handed to readWholeFile on each load: 4 * 1024 * 1024 = 4194304 bytes.
constexpr qint64 kMaxStoreBytes = 4 * 1024 * 1024;

// For faults of the file as a whole; Parser::error reports those that belong to one line.
[[noreturn]] void unreadable(const QString& file, const QString& reason)
{
    // Both texts go in through one arg() call, so a "%2" within the file name is not taken for a
    // placeholder.
    throw RegistryError(QStringLiteral("The settings file \"%1\" cannot be read: %2. "
                                       "The file is left as it is; correct or remove it")
                            .arg(QDir::toNativeSeparators(file), reason)
                            .toStdString());
}

bool sameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// Compares name by name, so Ordwell\Settings and ORDWELL\settings are the same key, while paths of
// different depth never are.
bool samePath(const QStringList& a, const QStringList& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (!sameName(a[i], b[i]))
            return false;
    return true;
}

// A path counts as a prefix of itself, and the empty path as a prefix of every path. Whole names
// are compared: "Ord" is no prefix of "Ordwell\Settings".
bool isPrefix(const QStringList& prefix, const QStringList& path)
{
    if (prefix.size() > path.size())
        return false;
    return samePath(prefix, path.mid(0, prefix.size()));
}

QString displayPath(const QStringList& path) { return QLatin1Char('\\') + path.join(QLatin1Char('\\')); }

// Key names stand unescaped between the brackets, so a line break in one would split its "[path]"
// line. Value names need no such check because quote() escapes them.
bool hasControlCharacter(const QString& s)
{
    for (QChar c : s)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    return false;
}

// ---- the text format -------------------------------------------------------------

QString quote(const QString& s)
{
    // The inverse of Parser::quoted. Line breaks must be escaped because the parser splits the
    // text into lines before it looks at quotes.
    QString out;
    out.reserve(s.size() + 2);
    out += QLatin1Char('"');
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        const char16_t u = c.unicode();
        if (u == '\\')
            out += QStringLiteral("\\\\");
        else if (u == '"')
            out += QStringLiteral("\\\"");
        else if (u == '\n')
            out += QStringLiteral("\\n");
        else if (u == '\r')
            out += QStringLiteral("\\r");
        else if (u == '\t')
            out += QStringLiteral("\\t");
        else if (u < 0x20 || u == 0x7f)
            out += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
        else if (c.isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
            // Both halves of a valid pair are copied in one step; without the extra ++i the low
            // half would come round again and be escaped as a lone one.
            out += c;
            out += s[++i];
        } else if (c.isSurrogate())   // a lone half of a pair has no UTF-8 form
            out += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    out += QLatin1Char('"');
    return out;
}

// Reads the text line by line with a cursor: m_line is the current line, m_pos the next character
// in it. The helpers move m_pos forward, and error() takes the line number from m_lineNo.
class Parser {
public:
    Parser(const QString& text, const QString& file) : m_text(text), m_file(file) {}

    // Strict on purpose of the result: whatever it cannot account for throws. modify() writes back
    // what was parsed, so a line skipped silently would be gone from the file after the next
    // change.
    std::vector<Key> parse()
    {
        std::vector<Key> keys;
        const QStringList lines = m_text.split(QLatin1Char('\n'));
        for (qsizetype n = 0; n < lines.size(); ++n) {
            // Messages count lines from 1.
            m_lineNo = n + 1;
            m_line = lines[n];
            // The split is at \n alone, so a file with \r\n line ends leaves a \r here.
            if (m_line.endsWith(QLatin1Char('\r')))
                m_line.chop(1);
            m_pos = 0;
            skipBlanks();
            if (atEnd() || peek() == ';' || peek() == '#')
                continue;
            if (peek() == '[') {
                // The name is everything between "[" and the last "]", blanks included,
                // as the writer puts it there; blanks may follow the "]".
                QString rest = m_line.mid(m_pos + 1);
                while (rest.endsWith(QLatin1Char(' ')) || rest.endsWith(QLatin1Char('\t')))
                    rest.chop(1);
                if (!rest.endsWith(QLatin1Char(']')))
                    error(QStringLiteral("a key line must end with \"]\""));
                const QString body = rest.chopped(1);
                // Empty parts are dropped: "[\Ordwell\\Settings]" is the key Ordwell\Settings.
                // "[]" and "[\]" leave no name at all and are refused below.
                const QStringList path = body.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
                if (path.isEmpty() || hasControlCharacter(body))
                    error(QStringLiteral("invalid key name"));
                // find() stops at the first match, so the values of a second entry for the same
                // key would be out of its reach. Letter case does not count: "[ordwell]" after
                // "[Ordwell]" is an error.
                for (const Key& k : keys)
                    if (samePath(k.path, path))
                        error(QStringLiteral("the key %1 appears twice").arg(displayPath(path)));
                keys.push_back(Key{path, {}});
                continue;
            }
            // Values go into keys.back(), which needs at least one key.
            if (keys.empty())
                error(QStringLiteral("a value before the first key"));
            Value v;
            v.name = quoted();
            skipBlanks();
            expect('=');
            skipBlanks();
            if (!atEnd() && peek() == '"') {
                v.text = quoted();
            } else if (m_line.mid(m_pos).startsWith(QLatin1String("integer:"))) {
                // Steps over the 8 characters of "integer:".
                m_pos += 8;
                const QString digits = m_line.mid(m_pos).trimmed();
                bool ok = false;
                // Parsed with 64 bits so that the range check can see an overflow: 2147483648
                // converts but is refused, -2147483648 is accepted. An empty text or trailing
                // characters, as in "5 x", make ok false.
                const qlonglong number = digits.toLongLong(&ok, 10);
                if (!ok || number < INT32_MIN || number > INT32_MAX)
                    error(QStringLiteral("\"integer:\" must be followed by a 32-bit decimal number"));
                v.isInteger = true;
                v.number = qint32(number);
                // The conversion has already judged the rest of the line, so the check for
                // trailing text finds nothing more.
                m_pos = m_line.size();
            } else {
                error(QStringLiteral("a value must be a quoted text or \"integer:\" and a number"));
            }
            skipBlanks();
            // Comments need a line of their own: a ";" after a value is an error.
            if (!atEnd())
                error(QStringLiteral("unexpected text after the value"));
            // Lookups compare names without regard to case, so "Count" and "count" in one key
            // would be ambiguous.
            for (const Value& old : keys.back().values)
                if (sameName(old.name, v.name))
                    error(QStringLiteral("the value \"%1\" appears twice in the key").arg(v.name));
            keys.back().values.push_back(std::move(v));
        }
        return keys;
    }

private:
    bool atEnd() const { return m_pos >= m_line.size(); }
    // Indexes the line directly: callers must check atEnd() first.
    char16_t peek() const { return m_line[m_pos].unicode(); }
    void skipBlanks()
    {
        while (!atEnd() && (peek() == ' ' || peek() == '\t'))
            ++m_pos;
    }
    void expect(char c)
    {
        if (atEnd() || peek() != char16_t(c))
            error(QStringLiteral("\"%1\" expected").arg(QLatin1Char(c)));
        ++m_pos;
    }

    // Reads a quoted name or text. It starts with m_pos on the opening quote and leaves it just
    // behind the closing one; the loop ends only there or by a throw.
    QString quoted()
    {
        expect('"');
        QString out;
        while (true) {
            if (atEnd())
                error(QStringLiteral("a quoted text is not closed"));
            const char16_t c = peek();
            ++m_pos;
            if (c == '"')
                return out;
            if (c != '\\') {
                // Copies one UTF-16 unit at a time; the two halves of a surrogate pair follow each
                // other and so come together again in out.
                out += QChar(c);
                continue;
            }
            // Reached when the backslash is the last character of the line.
            if (atEnd())
                error(QStringLiteral("a quoted text is not closed"));
            const char16_t e = peek();
            ++m_pos;
            switch (e) {
            case '\\': out += QLatin1Char('\\'); break;
            case '"': out += QLatin1Char('"'); break;
            case 'n': out += QLatin1Char('\n'); break;
            case 'r': out += QLatin1Char('\r'); break;
            case 't': out += QLatin1Char('\t'); break;
            case 'u': {
                bool ok = false;
                const uint code = m_line.mid(m_pos, 4).toUInt(&ok, 16);
                if (!ok || m_line.mid(m_pos, 4).size() != 4)
                    error(QStringLiteral("\"\\u\" must be followed by four hexadecimal digits"));
                out += QChar(char16_t(code));
                m_pos += 4;
                break;
            }
            default:
                error(QStringLiteral("unknown escape \"\\%1\"").arg(QChar(e)));
            }
        }
    }

    // Marked noreturn because the callers carry on without a return, relying on the check having
    // passed.
    [[noreturn]] void error(const QString& what) const
    {
        throw RegistryError(QStringLiteral("The settings file \"%1\" cannot be read: line %2: %3. "
                                           "The file is left as it is; correct or remove it")
                                .arg(QDir::toNativeSeparators(m_file))
                                .arg(m_lineNo)
                                .arg(what)
                                .toStdString());
    }

    // A reference, not a copy: the text must outlive the parser.
    const QString& m_text;
    QString m_file;
    QString m_line;
    qsizetype m_lineNo = 0;
    qsizetype m_pos = 0;
};

} // namespace

namespace keystore {

// Works on its own copy of the bytes, so dropping the byte order mark does not touch the caller's
// data.
std::vector<Key> parse(QByteArray data, const QString& file)
{
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    // A zero byte is valid UTF-8, so the decoder below would let it pass.
    if (data.contains('\0'))
        unreadable(file, QStringLiteral("it is not a text file"));
    QStringDecoder utf8(QStringDecoder::Utf8);
    // The decoder converts only when its result becomes a QString, so the type must be spelled out
    // here: with auto, hasError() would be asked before any decoding. Refusing bad bytes also
    // keeps replacement characters from being saved in their place.
    const QString text = utf8(data);
    if (utf8.hasError())
        unreadable(file, QStringLiteral("it is not UTF-8 text"));
    return Parser(text, file).parse();
}

// Builds the whole file anew from the keys. Comments and empty lines that the parser skipped are
// not carried over; only these two header lines and one empty line before each key are written.
QByteArray serialize(const std::vector<Key>& keys)
{
    QString out = QStringLiteral("; Vigilo key store: keys below HKEY_CURRENT_USER, values in creation order.\n"
                                 "; Strings are \"name\"=\"text\", 32-bit integers \"name\"=integer:number.\n");
    for (const Key& k : keys) {
        out += QLatin1Char('\n');
        // The path is written raw. This works because names are split at "\" and resolve() and the
        // parser refuse control characters.
        out += QLatin1Char('[') + k.path.join(QLatin1Char('\\')) + QStringLiteral("]\n");
        for (const Value& v : k.values) {
            out += quote(v.name) + QLatin1Char('=');
            if (v.isInteger)
                out += QStringLiteral("integer:") + QString::number(v.number);
            else
                out += quote(v.text);
            out += QLatin1Char('\n');
        }
    }
    return out.toUtf8();
}

} // namespace keystore

// Holds no loaded data, just the file name and the open path. Each read loads the file again and
// so sees changes made by other processes; the open key may therefore have disappeared since
// openKey.
struct KeyStore::Impl {
    QString file;
    QStringList current;   // the open key; empty for the root

    std::vector<Key> load() const
    {
        const QFileInfo info(file);
        // A missing file is an empty store. exists() follows links, so a link whose target is
        // missing is caught by isSymLink() and goes on to the read instead of passing for an empty
        // store.
        if (!info.exists() && !info.isSymLink())
            return {};
        QByteArray data;
        try {
            data = readWholeFile(file, kMaxStoreBytes);
        } catch (const FileError& e) {
            // A FileError becomes the RegistryError that names the file.
            unreadable(file, QString::fromUtf8(e.what()));
        }
        return keystore::parse(data, file);
    }

    // Runs change on the loaded keys and writes the result when change returns true.
    template <typename F>
    auto modify(F&& change)
    {
        // The folder must exist before the lock, since the lock file is created in it.
        const QFileInfo info(file);
        if (!QDir().mkpath(info.absolutePath()))
            throw RegistryError(QStringLiteral("Cannot create the folder \"%1\"")
                                    .arg(QDir::toNativeSeparators(info.absolutePath()))
                                    .toStdString());
        // Another Vigilo may change the store at the same time: read, change and write
        // under a lock so that neither loses the other's change.
        QLockFile lock(file + QStringLiteral(".lock"));
        // Waits up to 10 seconds. LockFailedError means that another holder kept the lock; other
        // errors are reported as missing permission. The destructor releases the lock, also when
        // something below throws.
        if (!lock.tryLock(10000)) {
            if (lock.error() == QLockFile::LockFailedError)
                throw RegistryError(QStringLiteral("The settings file \"%1\" is locked by another program")
                                        .arg(QDir::toNativeSeparators(file))
                                        .toStdString());
            throw RegistryError(QStringLiteral("Cannot write the settings file \"%1\": no permission to "
                                               "create files in its folder")
                                    .arg(QDir::toNativeSeparators(file))
                                    .toStdString());
        }
        // Loading must come after locking, or a change made in between would be overwritten. If
        // the file is damaged, load() throws here and the write is never reached.
        std::vector<Key> keys = load();
        // change returns a pair: whether the keys were altered, and the result to pass on. With
        // false the file is not touched.
        auto [changed, result] = change(keys);
        if (changed)
            writeFileAtomically(file, keystore::serialize(keys), 0600);
        return result;
    }

    QStringList resolve(const QString& key) const
    {
        // With Ordwell open, "Settings" gives Ordwell\Settings and "\Settings" gives Settings. An
        // empty key gives the open key itself, and ".." is a name like any other.
        QStringList path = key.startsWith(QLatin1Char('\\')) ? QStringList() : current;
        const QStringList parts = key.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
        if (hasControlCharacter(key))
            throw RegistryError(QStringLiteral("Invalid key name \"%1\"").arg(key).toStdString());
        path += parts;
        return path;
    }

    // Finds a key with its own entry, else null. The root never has one, as neither the parser nor
    // ensure() adds an empty path. The pointer is good only until keys grows or shrinks.
    static Key* find(std::vector<Key>& keys, const QStringList& path)
    {
        for (Key& k : keys)
            if (samePath(k.path, path))
                return &k;
        return nullptr;
    }

    // Wider than find(): if the file has just "[Ordwell\Settings]", the key Ordwell exists too,
    // though it has no entry. The root exists even in an empty store.
    static bool exists(const std::vector<Key>& keys, const QStringList& path)
    {
        if (path.isEmpty())
            return true;
        for (const Key& k : keys)
            if (isPrefix(path, k.path))
                return true;
        return false;
    }

    // The open key, created with the keys above it when missing.
    static Key& ensure(std::vector<Key>& keys, const QStringList& path, bool& changed)
    {
        if (path.isEmpty())
            throw RegistryError("Values cannot be stored at the root of the key store; open a key first");
        // Goes from the top down: for A\B\C it adds A, A\B and A\B\C where they are missing, so
        // parents come before their children. changed is only ever set, never cleared.
        for (qsizetype n = 1; n <= path.size(); ++n) {
            if (!find(keys, path.mid(0, n))) {
                keys.push_back(Key{path.mid(0, n), {}});
                changed = true;
            }
        }
        // Looked up again at the end because push_back may have moved the entries.
        return *find(keys, path);
    }

    // Returns a pointer into keys, so the caller must keep the vector alive while using it.
    static const Value* findValue(const std::vector<Key>& keys, const QStringList& path, const QString& name)
    {
        for (const Key& k : keys) {
            if (!samePath(k.path, path))
                continue;
            for (const Value& v : k.values)
                if (sameName(v.name, name))
                    return &v;
        }
        return nullptr;
    }

    void write(const QString& name, Value value)
    {
        modify([&](std::vector<Key>& keys) {
            bool changed = false;
            // Creates the open key again if it was removed from the file since openKey. The
            // changed flag is not needed, as a write always reports a change.
            Key& k = ensure(keys, current, changed);
            for (Value& v : k.values) {
                if (sameName(v.name, name)) {
                    value.name = v.name;   // overwriting keeps the place and the name's spelling
                    // The whole value is replaced, type included: an integer may take the place of
                    // a string.
                    v = std::move(value);
                    return std::pair{true, 0};
                }
            }
            value.name = name;
            k.values.push_back(std::move(value));
            return std::pair{true, 0};
        });
    }
};

QString KeyStore::defaultStoreFile()
{
    // A relative XDG_CONFIG_HOME, such as "conf", is ignored like an unset one.
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/Ordwell/keystore.txt");
}

KeyStore::KeyStore() : KeyStore(defaultStoreFile()) {}

KeyStore::KeyStore(const QString& storeFile) : d(std::make_unique<Impl>())
{
    // Made absolute once, so a later change of the working directory does not move the store.
    d->file = QFileInfo(storeFile).absoluteFilePath();
}

// Defined here because the unique_ptr needs the complete Impl to delete it.
KeyStore::~KeyStore() = default;

bool KeyStore::openKey(const QString& key, bool canCreate)
{
    const QStringList path = d->resolve(key);
    // Tested first without the lock, so opening an existing key creates no folder, lock file or
    // store file.
    if (!Impl::exists(d->load(), path)) {
        if (!canCreate)
            return false;
        d->modify([&](std::vector<Key>& keys) {
            bool changed = false;
            // Tested again under the lock, since another process may have created the key in the
            // meantime.
            if (!path.isEmpty() && !Impl::find(keys, path))
                Impl::ensure(keys, path, changed);
            return std::pair{changed, 0};
        });
    }
    // Set last: when the key is missing or a step above throws, the open key stays as it was.
    d->current = path;
    return true;
}

void KeyStore::closeKey() { d->current.clear(); }

QString KeyStore::currentPath() const { return d->current.join(QLatin1Char('\\')); }

bool KeyStore::valueExists(const QString& name) const
{
    // The loaded keys live until the end of this statement, long enough for the comparison with
    // null.
    return Impl::findValue(d->load(), d->current, name) != nullptr;
}

QString KeyStore::readString(const QString& name) const
{
    // Kept in a local variable because v points into it.
    const std::vector<Key> keys = d->load();
    const Value* v = Impl::findValue(keys, d->current, name);
    if (!v)
        return QString();
    // A missing value reads as empty, but one of the wrong type is an error.
    if (v->isInteger)
        throw RegistryError(QStringLiteral("The value \"%1\" of the key %2 is not a string")
                                .arg(name, displayPath(d->current))
                                .toStdString());
    return v->text;
}

qint32 KeyStore::readInteger(const QString& name) const
{
    const std::vector<Key> keys = d->load();
    const Value* v = Impl::findValue(keys, d->current, name);
    if (!v)
        throw RegistryError(QStringLiteral("The key %2 has no value \"%1\"")
                                .arg(name, displayPath(d->current))
                                .toStdString());
    if (!v->isInteger)
        throw RegistryError(QStringLiteral("The value \"%1\" of the key %2 is not a 32-bit integer")
                                .arg(name, displayPath(d->current))
                                .toStdString());
    return v->number;
}

void KeyStore::writeString(const QString& name, const QString& value)
{
    Value v;
    // isInteger keeps the default of a new Value, as it does for quoted texts in the parser.
    v.text = value;
    d->write(name, std::move(v));
}

void KeyStore::writeInteger(const QString& name, qint32 value)
{
    Value v;
    v.isInteger = true;
    v.number = value;
    d->write(name, std::move(v));
}

bool KeyStore::deleteValue(const QString& name)
{
    return d->modify([&](std::vector<Key>& keys) {
        // Uses find() rather than ensure(), so deleting from a missing key does not create it. A
        // key that loses its last value keeps its entry and still exists.
        if (Key* k = Impl::find(keys, d->current)) {
            for (auto it = k->values.begin(); it != k->values.end(); ++it) {
                if (sameName(it->name, name)) {
                    k->values.erase(it);
                    // Returns at once, as erase has made the iterator invalid; names are unique
                    // within a key, so there is no second match.
                    return std::pair{true, true};
                }
            }
        }
        return std::pair{false, false};
    });
}

QStringList KeyStore::valueNames() const
{
    QStringList names;
    for (const Key& k : d->load())
        if (samePath(k.path, d->current))
            for (const Value& v : k.values)
                names << v.name;
    return names;
}

void KeyStore::renameValue(const QString& oldName, const QString& newName)
{
    d->modify([&](std::vector<Key>& keys) {
        Key* k = Impl::find(keys, d->current);
        if (!k)
            return std::pair{false, 0};
        auto old = k->values.end();
        // Runs through all values even after oldName is found, because newName may come later. As
        // newName is tested first, renaming "Path0" to "PATH0" does nothing.
        for (auto it = k->values.begin(); it != k->values.end(); ++it) {
            if (sameName(it->name, newName))
                return std::pair{false, 0};
            if (sameName(it->name, oldName))
                old = it;
        }
        if (old == k->values.end())
            return std::pair{false, 0};
        // Taken out before erase destroys the element, and appended after it, since push_back
        // could make old invalid. Renaming A to D in A, B, C gives B, C, D.
        Value moved = std::move(*old);
        moved.name = newName;
        k->values.erase(old);
        k->values.push_back(std::move(moved));
        return std::pair{true, 0};
    });
}

} // namespace platform
