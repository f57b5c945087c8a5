/*
 * Wraps a Scintilla editor as a list of lines that producers can append to quickly. Added lines
 * collect in m_pending and reach the document in one append, made by a timer, before input or
 * before a read of the text; replacing the text discards them. Changes made by the program run
 * with Scintilla's notifications masked, so the code that makes them has to update the gutter
 * itself. Since an empty document may stand for no line or for one empty line, m_emptyHasLine
 * tells the two apart, and line counts depend on it.
 */
#include "textview/SynEditor.h"

#include "textview/SqlHighlighter.h"

#include <QEvent>
#include <QFontDatabase>
#include <QFontInfo>

#include <algorithm>

namespace {

// Scintilla's change notifications are switched off while the program itself changes the
// text: QScintilla answers each one with work that grows with the document, which would make
// long streamed outputs quadratic. The program announces its own changes (StatusChange).
class QuietChange {
public:
    // Saves the current mask and restores that same value at the end of the scope, so nested
    // guards work: the inner one puts back 0, the outer one the real mask. The editor must outlive
    // the guard.
    explicit QuietChange(QsciScintillaBase* editor) : m_editor(editor)
    {
        m_mask = editor->SendScintilla(QsciScintillaBase::SCI_GETMODEVENTMASK);
        editor->SendScintilla(QsciScintillaBase::SCI_SETMODEVENTMASK, 0UL);
    }
    ~QuietChange() { m_editor->SendScintilla(QsciScintillaBase::SCI_SETMODEVENTMASK, static_cast<unsigned long>(m_mask)); }

private:
    QsciScintillaBase* m_editor;
    long m_mask;
};

QByteArray normalisedUtf8(const QString& text)
{
    if (!text.contains(QLatin1Char('\r')))
        return text.toUtf8();
    QString t = text;
    // The pairs go first; replacing single CRs first would turn each CR LF into two line breaks.
    // "a\r\nb\rc" becomes "a\nb\nc".
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return t.toUtf8();
}

} // namespace

QFont textview::fixedPitchFont(const QString& family, int pointSize)
{
    // QFontInfo describes the face the system really picked, while QFont only repeats what was
    // asked for.
    auto isFixed = [](const QFont& f) { return QFontInfo(f).fixedPitch(); };
    QFont wanted(family, pointSize);
    wanted.setStyleHint(QFont::TypeWriter);
    wanted.setFixedPitch(true);
    if (isFixed(wanted))
        return wanted;
    QFont system = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    system.setPointSize(pointSize);
    if (isFixed(system))
        return system;
    for (const QString& candidate : QFontDatabase::families()) {
        if (!QFontDatabase::isFixedPitch(candidate))
            continue;
        QFont f(candidate, pointSize);
        f.setStyleHint(QFont::TypeWriter);
        if (isFixed(f))
            return f;
    }
    return wanted;   // no fixed-pitch face at all
}

// ---- TLines ------------------------------------------------------------------------------

int TLines::Count() const
{
    // Adds the queued lines instead of flushing them, so asking for the count between calls of
    // Add() does not break up the batch.
    return m_editor->documentLineCount() + m_editor->pendingLineCount();
}

QString TLines::Strings(int index) const
{
    // Needed before the range check and the read, because text() sees only lines that are already
    // in the document.
    m_editor->FlushPendingLines();
    if (index < 0 || index >= Count())
        return QString();
    QString line = m_editor->text(index);
    // text() returns the line together with its line end.
    while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    return line;
}

void TLines::Add(const QString& line)
{
    m_editor->appendPending(line);
}

void TLines::Clear()
{
    m_editor->replaceAll(QByteArray(), false);
}

void TLines::Assign(const QStringList& lines)
{
    // The flag keeps two cases apart that join to the same empty text: an empty list gives no
    // line, a list with one empty string gives one.
    m_editor->replaceAll(normalisedUtf8(lines.join(QLatin1Char('\n'))), !lines.isEmpty());
}

QStringList TLines::ToStringList() const
{
    // Splitting an empty string yields one empty entry, which would turn "no lines" into one line.
    if (Count() == 0)
        return {};
    return m_editor->documentText().split(QLatin1Char('\n'));
}

QString TLines::Text() const
{
    const QString text = m_editor->documentText();
    // One pass into a string of the final size (replace() would move the tail per chunk).
    const qsizetype breaks = text.count(QLatin1Char('\n'));
    if (breaks == 0)
        return text;
    // The size must be exact, as the string starts uninitialised: "a\nb" has 3 characters and 1
    // break, so 4 are written as "a\r\nb". This relies on documentText() leaving no CR in the
    // text.
    QString out(text.size() + breaks, Qt::Uninitialized);
    QChar* to = out.data();
    for (const QChar c : text) {
        if (c == QLatin1Char('\n'))
            *to++ = QLatin1Char('\r');
        *to++ = c;
    }
    return out;
}

void TLines::SetText(const QString& text)
{
    QByteArray utf8 = normalisedUtf8(text);
    // Only one break is dropped: "a\n" is one line, "a\n\n" is two. A lone "\n" leaves no bytes,
    // but the flag below still makes it one empty line.
    if (utf8.endsWith('\n'))
        utf8.chop(1);
    m_editor->replaceAll(utf8, !text.isEmpty());
}

// ---- TSynEdit ----------------------------------------------------------------------------

TSynEdit::TSynEdit(QWidget* parent) : QsciScintilla(parent)
{
    setUtf8(true);
    setEolMode(EolUnix);
    setWrapMode(WrapNone);
    setFolding(NoFoldStyle);
    setTabWidth(8);
    // Pasted line ends are converted to the document's own, here LF.
    SendScintilla(SCI_SETPASTECONVERTENDINGS, 1UL);

    m_font = textview::fixedPitchFont(QStringLiteral("Courier New"), 10);
    m_gutterFont = textview::fixedPitchFont(QStringLiteral("Courier New"), 8);
    setFont(m_font);

    // The gutter: line numbers only.
    setMarginType(0, NumberMargin);
    setMarginLineNumbers(0, true);
    setMarginsFont(m_gutterFont);
    setMarginWidth(1, 0);
    setMarginWidth(2, 0);
    // Comes after setMarginsFont(), because the width is measured from a text in the margin's
    // font.
    updateGutterWidth();

    // Keys that do nothing here: Shift+Backspace (delete last character), Shift+Enter
    // (line break) and F1 (context help).
    SendScintilla(SCI_CLEARCMDKEY, static_cast<unsigned long>(SCK_BACK | (SCMOD_SHIFT << 16)));
    SendScintilla(SCI_CLEARCMDKEY, static_cast<unsigned long>(SCK_RETURN | (SCMOD_SHIFT << 16)));

    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(30);
    connect(&m_flushTimer, &QTimer::timeout, this, &TSynEdit::FlushPendingLines);

    connect(this, &QsciScintilla::cursorPositionChanged, this, &TSynEdit::caretMoved);
    connect(this, &QsciScintilla::modificationChanged, this, [this](bool) { emit StatusChange(scModified); });
    connect(this, &QsciScintilla::selectionChanged, this, [this] { emit StatusChange(scSelection); });
    // Typing "a" into an editor that holds one empty line clears the flag, so deleting it again
    // leaves no line at all.
    connect(this, &QsciScintilla::textChanged, this, [this] {
        // The user edited the text.
        if (SendScintilla(SCI_GETLENGTH) != 0)
            m_emptyHasLine = false;
        updateGutterWidth();
    });
}

TSynEdit::~TSynEdit() = default;

void TSynEdit::SetHighlighter(TSynSQLSyn* highlighter)
{
    m_highlighter = highlighter;
    // The font is handed over before setLexer(), which takes the styles from the lexer. A null
    // highlighter detaches the present one.
    if (highlighter)
        highlighter->SetEditorFont(m_font);
    setLexer(highlighter);
    // No folding: the SQL lexer's folding looks back to the previous statement end on every
    // styling pass, which for text without ";" means the whole document.
    setFolding(NoFoldStyle);
    SendScintilla(SCI_SETPROPERTY, "fold", "0");
    // Set again because setLexer() restyles the editor.
    setMarginsFont(m_gutterFont);
    setMarginWidth(1, 0);
    updateGutterWidth();
}

void TSynEdit::SetEditorFont(const QFont& font)
{
    // Kept as well for a highlighter that is set later and for StyledSnapshot(); the gutter keeps
    // its own font.
    m_font = font;
    setFont(font);
    if (m_highlighter)
        m_highlighter->SetEditorFont(font);
}

int TSynEdit::documentLineCount() const
{
    // Scintilla reports one line even for an empty document, so the flag has to decide between 0
    // and 1. Queued lines are not included.
    if (SendScintilla(SCI_GETLENGTH) == 0)
        return m_emptyHasLine ? 1 : 0;
    return static_cast<int>(SendScintilla(SCI_GETLINECOUNT));
}

void TSynEdit::appendPending(const QString& line)
{
    // The break goes in front of a line, never behind it, so the text does not end in an extra
    // one. In an empty editor, adding "a" and then "b\nc" queues "a\nb\nc" and counts 1, then 3.
    const bool hasLines = documentLineCount() + m_pendingCount > 0;
    if (hasLines)
        m_pending += '\n';
    const QByteArray utf8 = normalisedUtf8(line);
    m_pending += utf8;
    m_pendingCount += 1 + static_cast<int>(utf8.count('\n'));
    // A running timer is not restarted; otherwise a steady stream of lines would keep postponing
    // the flush.
    if (!m_flushTimer.isActive())
        m_flushTimer.start();
}

void TSynEdit::FlushPendingLines()
{
    m_flushTimer.stop();
    if (m_pendingCount == 0)
        return;
    {
        QuietChange quiet(this);
        SendScintilla(SCI_APPENDTEXT, static_cast<unsigned long>(m_pending.size()), m_pending.constData());
    }
    m_pending.clear();
    // Must be zero before updateGutterWidth(), which adds it to the document's count and would
    // count these lines twice.
    m_pendingCount = 0;
    if (SendScintilla(SCI_GETLENGTH) == 0)
        m_emptyHasLine = true;   // only empty lines were added to an empty document
    updateGutterWidth();
    // The requested top line may lie in the text just appended, so it can be applied only now.
    // Lines count from 1, which leaves 0 to mean "no request".
    if (m_pendingTop > 0) {
        applyTopLine(m_pendingTop);
        m_pendingTop = 0;
    }
}

void TSynEdit::replaceAll(const QByteArray& utf8, bool hasLines)
{
    // Queued lines belong to the old text; left in place, they would be appended to the new one at
    // the next flush.
    m_flushTimer.stop();
    m_pending.clear();
    m_pendingCount = 0;
    m_pendingTop = 0;
    {
        QuietChange quiet(this);
        SendScintilla(SCI_SETTEXT, 0UL, utf8.constData());
        // The replacement cannot be undone, and the new text counts as unmodified.
        SendScintilla(SCI_EMPTYUNDOBUFFER);
        SendScintilla(SCI_SETSAVEPOINT);
    }
    m_emptyHasLine = utf8.isEmpty() && hasLines;
    updateGutterWidth();
    // No real position is -1, so the next caret report sets both caret flags even if the caret is
    // where it was before.
    m_caretLine = -1;
    m_caretIndex = -1;
    emit StatusChange(scAll);
}

QString TSynEdit::documentText()
{
    FlushPendingLines();
    const long length = SendScintilla(SCI_GETLENGTH);
    if (length == 0)
        return QString();
    // The pointer leads into Scintilla's own buffer and holds only until the document changes, so
    // the text is copied at once.
    const char* data = static_cast<const char*>(SendScintillaPtrResult(SCI_GETCHARACTERPOINTER));
    QString text = QString::fromUtf8(data, length);
    // ToStringList() and Text() look for LF alone.
    if (text.contains(QLatin1Char('\r'))) {
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    }
    return text;
}

void TSynEdit::updateGutterWidth()
{
    const int count = std::max(1, documentLineCount() + m_pendingCount);
    // At least three digits, plus one of spare room: 1000 lines have four digits and get the width
    // of "99999". The margin is touched only when the number of digits changes.
    const int digits = std::max(3, static_cast<int>(QString::number(count).size()));
    if (digits == m_gutterDigits)
        return;
    m_gutterDigits = digits;
    setMarginWidth(0, QString(digits + 1, QLatin1Char('9')));
}

int TSynEdit::LinesInWindow() const
{
    return static_cast<int>(SendScintilla(SCI_LINESONSCREEN));
}

int TSynEdit::TopLine() const
{
    if (m_pendingTop > 0)
        return m_pendingTop;
    // Scintilla counts from 0 and in display lines, which match the document's lines because
    // wrapping and folding are off.
    return static_cast<int>(SendScintilla(SCI_GETFIRSTVISIBLELINE)) + 1;
}

void TSynEdit::SetTopLine(int line)
{
    // The line may still be in the queue, and Scintilla would limit the request to the text it
    // has. FlushPendingLines() applies it later.
    if (m_pendingCount > 0) {
        m_pendingTop = std::max(1, line);
        return;
    }
    applyTopLine(line);
}

void TSynEdit::applyTopLine(int line)
{
    SendScintilla(SCI_SETFIRSTVISIBLELINE, static_cast<unsigned long>(std::max(0, line - 1)));
}

int TSynEdit::CaretX() const
{
    int line = 0, index = 0;
    getCursorPosition(&line, &index);
    return index + 1;
}

int TSynEdit::CaretY() const
{
    int line = 0, index = 0;
    getCursorPosition(&line, &index);
    return line + 1;
}

void TSynEdit::SetCaretXY(int x, int y)
{
    // The target may be a queued line.
    FlushPendingLines();
    setCursorPosition(std::max(0, y - 1), std::max(0, x - 1));
    // Scintilla reports caret moves when it next paints; a caret set by the program is
    // reported at once.
    int line = 0, index = 0;
    // Read back rather than taken from x and y, as the position may have been limited to the text.
    // Scintilla's later report of the same place then changes nothing in caretMoved().
    getCursorPosition(&line, &index);
    caretMoved(line, index);
}

void TSynEdit::caretMoved(int line, int index)
{
    int changes = 0;
    if (index != m_caretIndex)
        changes |= scCaretX;
    if (line != m_caretLine)
        changes |= scCaretY;
    // Stored before the signal, so a slot that moves the caret again is compared with the new
    // position.
    m_caretLine = line;
    m_caretIndex = index;
    if (changes)
        emit StatusChange(changes);
}

bool TSynEdit::event(QEvent* e)
{
    switch (e->type()) {
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
    case QEvent::InputMethod:
        // The key has to act on the complete text, including lines still in the queue.
        FlushPendingLines();
        break;
    default: break;
    }
    return QsciScintilla::event(e);
}

bool TSynEdit::viewportEvent(QEvent* e)
{
    // Mouse and drop events arrive at the viewport, not in event(). Flushing first means that the
    // position is resolved in the complete text.
    switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::DragEnter:
    case QEvent::Drop:
        FlushPendingLines();
        break;
    default: break;
    }
    return QsciScintilla::viewportEvent(e);
}

textview::StyledDocument TSynEdit::StyledSnapshot()
{
    FlushPendingLines();
    textview::StyledDocument doc;
    doc.font = m_font;
    const QsciLexer* lexer = m_highlighter;
    const QColor paperColor = lexer ? lexer->defaultPaper() : paper();
    doc.defaultStyle.foreground = lexer ? lexer->defaultColor() : color();
    doc.defaultStyle.background = paperColor;
    if (m_highlighter) {
        // Each style number gets an entry, used or not, so that the index in the table equals
        // Scintilla's style number. Without a highlighter the table stays empty.
        for (int style = 0; style < STYLE_DEFAULT; ++style) {
            textview::TextStyle s;
            s.foreground = m_highlighter->color(style);
            s.background = m_highlighter->paper(style);
            const QFont f = m_highlighter->font(style);
            s.bold = f.bold();
            s.italic = f.italic();
            s.underline = f.underline();
            doc.styleTable.push_back(s);
        }
    }

    const long length = SendScintilla(SCI_GETLENGTH);
    if (length == 0) {
        // Lines and styles grow together, one entry each, even for the single empty line.
        if (m_emptyHasLine) {
            doc.lines.append(QString());
            doc.styles.emplace_back();
        }
        return doc;
    }
    // Style all of the text, then read characters and styles together.
    SendScintilla(SCI_COLOURISE, SendScintilla(SCI_GETENDSTYLED), -1L);
    // Scintilla delivers a character byte and a style byte in turn and ends with two zero bytes: 3
    // bytes of text need 8.
    QByteArray styled(2 * length + 2, '\0');
    SendScintilla(SCI_GETSTYLEDTEXT, 0L, length, styled.data());
    textview::appendStyledUtf8(doc, styled.constData(), length, false);
    return doc;
}
