#pragma once

#include "textview/StyledText.h"

#include <Qsci/qsciscintilla.h>

#include <QByteArray>
#include <QFont>
#include <QStringList>
#include <QTimer>

class TSynEdit;
class TSynSQLSyn;

// The editor's text as a list of lines. The text joins the lines with CR LF and has no
// line break after the last line. Reads and writes through this list are the way producers
// put text into a text window.
class TLines {
public:
    explicit TLines(TSynEdit* editor) : m_editor(editor) {}

    int Count() const;
    QString Strings(int index) const;
    QString operator[](int index) const { return Strings(index); }

    // Appends a line (line breaks inside it start further lines). Cheap: lines added in a
    // row reach the screen together, at the latest 30 ms later or before the editor takes
    // input; every read of this list sees them at once.
    void Add(const QString& line);
    void Clear();
    // Replaces all lines.
    void Assign(const QStringList& lines);
    QStringList ToStringList() const;

    // The lines joined by CR LF, without a line break after the last line.
    QString Text() const;
    // Replaces all lines by the text split at CR LF, LF or CR; a line break at the very end
    // does not start another line.
    void SetText(const QString& text);

private:
    TSynEdit* m_editor;
};

// Flags of a status change of the editor.
enum TSynStatusChange {
    scAll = 0x01,
    scCaretX = 0x02,
    scCaretY = 0x04,
    scTopLine = 0x08,
    scModified = 0x10,
    scSelection = 0x20,
};

namespace textview {

// The family at the size when it resolves to a fixed-pitch face on this system (a desktop
// may map a family it lacks to a proportional face), else the system's fixed font, else
// the first fixed-pitch family installed.
QFont fixedPitchFont(const QString& family, int pointSize);

} // namespace textview

// The editor of the text window: QScintilla with line numbers in the gutter, one monospace
// font, and the list of lines producers fill.
class TSynEdit : public QsciScintilla {
    Q_OBJECT
public:
    explicit TSynEdit(QWidget* parent = nullptr);
    ~TSynEdit() override;

    TLines& Lines() { return m_lines; }

    // The number of whole lines that fit into the editor's window.
    int LinesInWindow() const;
    // The first visible line, counted from 1. Setting it keeps it within the valid range.
    int TopLine() const;
    void SetTopLine(int line);

    // The caret, counted from 1.
    int CaretX() const;
    int CaretY() const;
    void SetCaretXY(int x, int y);

    void SetHighlighter(TSynSQLSyn* highlighter);
    TSynSQLSyn* Highlighter() const { return m_highlighter; }

    QFont EditorFont() const { return m_font; }
    void SetEditorFont(const QFont& font);
    QFont GutterFont() const { return m_gutterFont; }

    // The text with the highlighter's styles (all of it styled first).
    textview::StyledDocument StyledSnapshot();

    // Brings lines added through Lines() into the editor now.
    void FlushPendingLines();

signals:
    // A combination of TSynStatusChange flags.
    void StatusChange(int changes);

protected:
    bool event(QEvent* e) override;
    bool viewportEvent(QEvent* e) override;

private:
    friend class TLines;
    int documentLineCount() const;
    int pendingLineCount() const { return m_pendingCount; }
    void appendPending(const QString& line);
    void replaceAll(const QByteArray& utf8, bool oneEmptyLine);
    QString documentText();
    void updateGutterWidth();
    void applyTopLine(int line);
    void caretMoved(int line, int index);

    TLines m_lines{this};
    TSynSQLSyn* m_highlighter = nullptr;
    QFont m_font;
    QFont m_gutterFont;
    QByteArray m_pending;
    int m_pendingCount = 0;
    int m_pendingTop = 0;
    bool m_emptyHasLine = false;   // an empty document that holds one empty line
    int m_gutterDigits = 0;
    int m_caretLine = -1;
    int m_caretIndex = -1;
    QTimer m_flushTimer;
};
