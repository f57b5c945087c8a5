// The text window as a real widget: commands, editor, the producer contracts, save, HTML
// export, clipboard, printing and the dialogs it opens.
#include "platform/CurrentPrinter.h"
#include "support/ScriptedDialogs.h"
#include "textview/IBPageSetup.h"
#include "textview/IBPrintPreview.h"
#include "textview/IBVerboseFrm.h"
#include "textview/SqlHighlighter.h"
#include "textview/SynEditPrint.h"
#include "textview/SynEditPrintPreview.h"
#include "textview/TextFiles.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPointer>
#include <QPrinter>
#include <QSet>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <gtest/gtest.h>

#include <functional>

namespace {

// A file that cannot be opened yields "<missing>" instead of empty bytes, so a comparison with
// QByteArray() passes for a file that exists with no content but fails for one that was never
// written.
QByteArray readFile(const QString& name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Counts the page objects in the raw bytes of the PDF. The line feed in the pattern keeps out the
// page tree node, whose type is "/Type /Pages". An unreadable file gives 0, as "<missing>" does
// not contain the pattern.
int pdfPageCount(const QString& fileName)
{
    const QByteArray data = readFile(fileName);
    return static_cast<int>(data.count("/Type /Page\n"));
}

// Runs a command that opens a modal dialog of type D and lets check() look at it and end it.
template <typename D>
bool withModal(QAction* command, const std::function<void(D*)>& check)
{
    bool seen = false;
    // The check has to be queued before the trigger: the command blocks in the dialog's own event
    // loop, and that loop is what fires the timer while the dialog is up.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<D*>(QApplication::activeModalWidget());
        // With no modal dialog, or one of another type, seen stays false, and the caller's
        // EXPECT_TRUE reports it.
        if (!dialog)
            return;
        seen = true;
        check(dialog);
        // A check that left the dialog open would keep trigger() from returning and hang the test,
        // so the dialog is ended here.
        if (dialog->isVisible())
            dialog->reject();
    });
    command->trigger();
    return seen;
}

// Three lines that give the SQL highlighter a block comment, keywords and a line comment, so the
// HTML and clipboard tests can look for each style and for the line breaks between them.
QStringList sampleLines()
{
    return {"/* comment */", "SELECT A, B", "FROM T; -- done"};
}

} // namespace

TEST(TextWindow, WindowCommandsAndEditorSettings)
{
    TfrmVerbose w;
    EXPECT_EQ(w.windowTitle(), "ZE/DI Vovadu");
    EXPECT_EQ(w.objectName(), "frmVerbose");
    EXPECT_TRUE(w.windowState() & Qt::WindowMaximized);
    EXPECT_TRUE(w.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(w.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(w.windowFlags() & Qt::WindowSystemMenuHint);

    // The rows stand in the order of ActionList1, as the loop below compares entry i of the list
    // with row i. An empty QKeySequence means that the command must have no shortcut.
    const struct {
        QAction* action;
        const char* caption;
        const char* hint;
        QKeySequence shortcut;
    } commands[] = {
        {w.FileOpenCmd, "&Save", "Save", QKeySequence("Ctrl+S")},
        {w.FilePageSetup, "Page Setup", "Page setup", QKeySequence()},
        {w.FilePrinterSetupCmd, "Printer &Setup", "Printer setup", QKeySequence()},
        {w.FilePrintPreviewCmd, "Print Preview", "Print preview", QKeySequence()},
        {w.FilePrintCmd, "&Print", "Print", QKeySequence("Ctrl+P")},
        {w.FileExitCmd, "&Exit", "Exit", QKeySequence()},
    };
    // An assertion rather than an expectation, because the loop indexes the list up to 5 and must
    // not run on a shorter one.
    ASSERT_EQ(w.ActionList1.size(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(w.ActionList1[i], commands[i].action);
        EXPECT_EQ(commands[i].action->text(), commands[i].caption);
        EXPECT_EQ(commands[i].action->toolTip(), commands[i].hint);
        EXPECT_EQ(commands[i].action->shortcut(), commands[i].shortcut);
        EXPECT_FALSE(commands[i].action->icon().isNull());
    }

    // Turns a menu or tool bar into a list of captions with "-" for each separator, so one
    // comparison covers texts, order and grouping.
    auto captions = [](const QList<QAction*>& actions) {
        QStringList out;
        for (QAction* a : actions)
            out << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return out;
    };
    ASSERT_EQ(w.MainMenu1->actions().size(), 1);
    EXPECT_EQ(w.MainMenu1->actions()[0]->text(), "&File");
    // The menu holds two entries more than ActionList1 and the tool bar, Save HTML and Copy to
    // Clipboard, which form a group of their own.
    EXPECT_EQ(captions(w.File1->actions()),
              QStringList({"&Save", "-", "Save HTML", "Copy to Clipboard", "-", "Page Setup", "Printer &Setup",
                           "Print Preview", "&Print", "-", "&Exit"}));
    EXPECT_EQ(captions(w.ToolBar1->actions()),
              QStringList({"&Save", "-", "Page Setup", "Printer &Setup", "Print Preview", "&Print", "-", "&Exit"}));

    // Status bar: three panels 120, 60 and 50 pixels wide.
    const QList<QLabel*> panels = w.stbStatusBar->findChildren<QLabel*>();
    ASSERT_EQ(panels.size(), 3);
    // Either width is accepted for the first panel: the window has not been shown, so the layout
    // may not yet have given the label its size.
    EXPECT_EQ(panels[0]->width() == 120 || panels[0]->minimumWidth() == 120, true);
    EXPECT_EQ(panels[1]->minimumWidth(), 60);
    EXPECT_EQ(panels[2]->minimumWidth(), 50);

    // The editor: fixed pitch 10 pt ("Courier New" where the system has it as a fixed-pitch
    // face; textview_font_test covers the font sets), line numbers, SQL with green
    // comments, editable.
    EXPECT_TRUE(QFontInfo(w.SynSQLSyn->font(QsciLexerSQL::Default)).fixedPitch());
    EXPECT_EQ(w.SynEdit->EditorFont().pointSize(), 10);
    // QFontInfo describes the font the system really picked, whereas the QFont only holds what was
    // asked for. The test thus holds on machines without the preferred face.
    EXPECT_TRUE(QFontInfo(w.SynSQLSyn->font(QsciLexerSQL::Keyword)).fixedPitch());
    EXPECT_EQ(w.SynEdit->GutterFont().pointSize(), 8);
    EXPECT_EQ(w.SynEdit->marginType(0), QsciScintilla::NumberMargin);
    EXPECT_GT(w.SynEdit->marginWidth(0), 0);
    // This green is the "color: #008000;" that the HTML export test looks for. Both kinds of SQL
    // comment, block and line, must have it.
    EXPECT_EQ(w.SynSQLSyn->color(QsciLexerSQL::Comment), QColor(0, 0x80, 0));
    EXPECT_EQ(w.SynSQLSyn->color(QsciLexerSQL::CommentLine), QColor(0, 0x80, 0));
    EXPECT_EQ(w.SynSQLSyn->SQLDialect(), TSynSQLSyn::sqlInterbase6);
    EXPECT_FALSE(w.SynEdit->isReadOnly());
    EXPECT_EQ(w.SynEdit->Highlighter(), w.SynSQLSyn);
}

// Shift+Backspace, Shift+Return and F1 must leave the text alone, while the plain keys keep
// working. The second half guards against removing too much.
TEST(TextWindow, RemovedKeyBindings)
{
    TfrmVerbose w;
    // The constructor sets the maximized state, so it is taken back before the window is shown at
    // normal size.
    w.setWindowState(Qt::WindowNoState);
    w.show();
    w.lines().Assign({"abc"});
    w.SynEdit->setFocus();
    // The arguments are column, then line, both counted from 1. Column 4 is the place behind the
    // "c", where a Backspace that still worked would delete a character.
    w.SynEdit->SetCaretXY(4, 1);
    QTest::keyClick(w.SynEdit, Qt::Key_Backspace, Qt::ShiftModifier);
    QTest::keyClick(w.SynEdit, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClick(w.SynEdit, Qt::Key_F1);
    EXPECT_EQ(w.lines().Text(), "abc");
    QTest::keyClick(w.SynEdit, Qt::Key_Backspace);   // plain Backspace still deletes
    QTest::keyClick(w.SynEdit, Qt::Key_Return);
    QTest::keyClicks(w.SynEdit, "x");
    // Backspace makes "abc" into "ab", Return starts a second line and "x" goes there. Text()
    // joins the lines with CR LF.
    EXPECT_EQ(w.lines().Text(), "ab\r\nx");
}

TEST(TextWindow, StatusLineShowsTheCaret)
{
    TfrmVerbose w;
    QStringList lines;
    for (int i = 0; i < 20; ++i)
        lines << "0123456789";
    w.lines().Assign(lines);
    // Column first, then line, while the panel shows the line first. Different numbers, 5 and 12,
    // reveal a swap.
    w.SynEdit->SetCaretXY(5, 12);
    // The numbers are padded on the left, so 12 and 1 end at the same position and the text does
    // not jump while the caret moves.
    EXPECT_EQ(w.StatusPanelText(0), "Ln:    12, Col:  5");
    w.SynEdit->SetCaretXY(6, 12);   // only the column
    EXPECT_EQ(w.StatusPanelText(0), "Ln:    12, Col:  6");
    // Changes other than the caret leave the panel alone.
    emit w.SynEdit->StatusChange(scModified);
    // The handler is tried both through the signal and by a direct call, each time with a change
    // flag that does not speak of the caret.
    w.SynEditStatusChange(scSelection);
    EXPECT_EQ(w.StatusPanelText(0), "Ln:    12, Col:  6");
    EXPECT_EQ(w.StatusPanelText(1), "");
    EXPECT_EQ(w.StatusPanelText(2), "");
    w.lines().Assign(lines);   // a new text: scAll
    EXPECT_EQ(w.StatusPanelText(0), "Ln:     1, Col:  1");
}

// Covers the two ways callers fill the window: replacing and extending the whole text, and
// clearing it to add line by line. Text() puts CR LF between lines and none after the last, which
// is what makes appending to the text continue the last line.
TEST(TextWindow, LinesAsProducersUseThem)
{
    TfrmVerbose w;
    TLines& lines = w.lines();
    EXPECT_EQ(lines.Count(), 0);
    EXPECT_EQ(lines.Text(), "");

    // Modal use: replace the lines, then append further text to the whole text.
    lines.Assign({"CREATE TABLE T (A INTEGER);", "COMMIT;"});
    EXPECT_EQ(lines.Count(), 2);
    EXPECT_EQ(lines.Text(), "CREATE TABLE T (A INTEGER);\r\nCOMMIT;");
    lines.SetText(lines.Text() + " \r\nSELECT * FROM T;");   // the templates begin with " " + line break
    EXPECT_EQ(lines.Count(), 3);
    // The space before the line break joins the old last line, so "COMMIT;" becomes "COMMIT; " and
    // the list grows by one line, not two.
    EXPECT_EQ(lines[1], "COMMIT; ");
    EXPECT_EQ(lines[2], "SELECT * FROM T;");
    lines.SetText(lines.Text() + "-- continues");
    EXPECT_EQ(lines[2], "SELECT * FROM T;-- continues");

    // Streaming use: clear and add.
    lines.Clear();
    EXPECT_EQ(lines.Count(), 0);
    // An empty string is still a line of its own, so Count() goes from 0 to 1 although there is no
    // text to see.
    lines.Add("");
    EXPECT_EQ(lines.Count(), 1);
    lines.Add("second");
    lines.Add(" ");
    EXPECT_EQ(lines.Count(), 3);
    // Three lines need two line breaks: the text starts with one because the first line is empty,
    // and ends with the single space of the third.
    EXPECT_EQ(lines.Text(), "\r\nsecond\r\n ");
    EXPECT_EQ(lines.ToStringList(), QStringList({"", "second", " "}));
    // A line break inside the added string splits it, so one Add() takes the count from 3 to 5.
    lines.Add("two\r\nlines");
    EXPECT_EQ(lines.Count(), 5);
    EXPECT_EQ(lines[4], "lines");
    // A list with one empty string is one line, while SetText("") below gives no lines at all. The
    // two must not be mixed up.
    lines.Assign({""});
    EXPECT_EQ(lines.Count(), 1);
    lines.SetText("a\r\n");   // a final line break starts no further line
    EXPECT_EQ(lines.Count(), 1);
    lines.SetText("");
    EXPECT_EQ(lines.Count(), 0);
}

TEST(TextWindow, SaveWritesCrLfTextWithoutExtensionOrBom)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    testsupport::ScriptedDialogs dialogs;
    TfrmVerbose w;
    // The umlaut shows the encoding: UTF-8 writes it as the two bytes C3 A4. The empty middle line
    // must survive as two line breaks in a row.
    w.lines().Assign({QStringLiteral("SELECT '\u00e4'"), "", "FROM T"});

    dialogs.fileNames = {dir.filePath("report")};
    w.FileOpenCmd->trigger();
    EXPECT_EQ(dialogs.fileFilters.value(0), "SQL Files (*.sql)");
    EXPECT_EQ(readFile(dir.filePath("report")), QByteArray("SELECT '\xc3\xa4'\r\n\r\nFROM T"));
    // The name is taken as typed. The filter of the dialog mentions *.sql, but no extension is
    // added.
    EXPECT_FALSE(QFile::exists(dir.filePath("report.sql")));
    EXPECT_EQ(w.SavedFileName(), dir.filePath("report"));
    EXPECT_TRUE(dialogs.messages.empty());

    // Cancel changes nothing; the dialog offers the last name again.
    w.FileOpenCmd->trigger();
    EXPECT_EQ(w.SaveDialog.FileName, dir.filePath("report"));
    EXPECT_EQ(w.SavedFileName(), dir.filePath("report"));

    // An existing file is replaced only when the user says Yes; an empty window gives an
    // empty file.
    w.lines().Clear();
    // The exact wording is compared at the end of the test, with the full path as the user chose
    // it.
    const QString question = "The file \"" + dir.filePath("report") + "\" already exists. Do you want to replace it?";
    dialogs.fileNames = {dir.filePath("report")};
    dialogs.answers = {platform::No};
    w.FileOpenCmd->trigger();
    EXPECT_EQ(readFile(dir.filePath("report")), QByteArray("SELECT '\xc3\xa4'\r\n\r\nFROM T"));
    dialogs.fileNames = {dir.filePath("report")};
    dialogs.answers = {platform::Yes};
    w.FileOpenCmd->trigger();
    // Empty bytes prove that the file was replaced by an empty one; a deleted file would read as
    // "<missing>".
    EXPECT_EQ(readFile(dir.filePath("report")), QByteArray());
    // Two questions in all, one for No and one for Yes. The first save wrote a new file and the
    // cancelled one chose none, so neither asked.
    EXPECT_EQ(dialogs.texts(), (QStringList{question, question}));
    EXPECT_EQ(dialogs.messages.front().kind, platform::MsgKind::Confirmation);
}

TEST(TextWindow, FailedSaveShowsTheErrorAndKeepsTheState)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    testsupport::ScriptedDialogs dialogs;
    TfrmVerbose w;
    w.lines().Assign({"a", "b"});
    // The second name lies in a folder that does not exist in the fresh temporary directory, so
    // creating the file must fail.
    dialogs.fileNames = {dir.filePath("first.sql"), dir.filePath("missing/second.sql")};
    w.FileOpenCmd->trigger();
    w.FileOpenCmd->trigger();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].kind, platform::MsgKind::AppError);
    EXPECT_EQ(dialogs.messages[0].caption, "Vigilo");
    EXPECT_TRUE(dialogs.messages[0].text.startsWith("Cannot create file \"" + dir.filePath("missing/second.sql") + "\"."))
        << dialogs.messages[0].text.toStdString();
    // The failed name must not replace the last good one, since that is what the next save dialog
    // offers and what printing uses as its title.
    EXPECT_EQ(w.SavedFileName(), dir.filePath("first.sql"));
    EXPECT_EQ(w.lines().Text(), "a\r\nb");
    EXPECT_FALSE(w.ClosedByUser());
}

TEST(TextWindow, SaveHtmlExtensionRuleAndDocument)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    testsupport::ScriptedDialogs dialogs;
    TfrmVerbose w;
    w.lines().Assign(sampleLines());
    // The rule is about a dot in the chosen name: "report" has none and gets ".html", while
    // "report.htm" and even "report." with its bare dot are written as they stand.
    const struct {
        const char* chosen;
        const char* written;
    } cases[] = {{"report", "report.html"}, {"report.htm", "report.htm"}, {"report.", "report."}};
    for (const auto& c : cases) {
        dialogs.fileNames = {dir.filePath(c.chosen)};
        w.SaveHTML->trigger();
        const QByteArray html = readFile(dir.filePath(c.written));
        EXPECT_TRUE(html.contains("<title>ZE/DI Vovadu</title>")) << c.chosen;   // the window's caption
        EXPECT_TRUE(html.contains(">SELECT </span>")) << c.chosen;   // the keyword in its style
        EXPECT_TRUE(html.contains("/* comment */")) << c.chosen;
        EXPECT_TRUE(html.contains("color: #008000;")) << c.chosen;   // the comment's green
    }
    EXPECT_FALSE(QFile::exists(dir.filePath("report.htm.html")));
    EXPECT_EQ(dialogs.fileFilters.value(0), "HTML Documents (*.htm *.html)");
    // Saving HTML does not count as saving the text, so the name kept for the Save command stays
    // empty.
    EXPECT_EQ(w.SavedFileName(), QString());
    EXPECT_TRUE(dialogs.messages.empty());
}

// After Save, Save HTML offers the saved name with ".html", so that Enter does not write
// HTML over the SQL file; writing over any existing file is asked first.
TEST(TextWindow, SaveHtmlAfterSaveOffersTheHtmlName)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    testsupport::ScriptedDialogs dialogs;
    TfrmVerbose w;
    w.lines().Assign(sampleLines());
    dialogs.fileNames = {dir.filePath("allmeta.sql")};
    w.FileOpenCmd->trigger();
    // The bytes of the saved SQL file serve as the reference for every later check that the HTML
    // export left it alone.
    const QByteArray sql = readFile(dir.filePath("allmeta.sql"));

    // Enter in the dialog takes what it offers.
    dialogs.fileNames = {dir.filePath("allmeta.html")};
    w.SaveHTML->trigger();
    // Index 1 is the second file dialog of this test; index 0 was the one of the Save command.
    EXPECT_EQ(dialogs.fileSuggestions.value(1), dir.filePath("allmeta.html"));
    EXPECT_TRUE(readFile(dir.filePath("allmeta.html")).contains("<title>ZE/DI Vovadu</title>"));
    EXPECT_EQ(readFile(dir.filePath("allmeta.sql")), sql);
    EXPECT_TRUE(dialogs.messages.empty());

    // Chosen over an existing file: "No" writes nothing, also for the name ".html" is added to.
    for (const char* chosen : {"allmeta.sql", "allmeta"}) {
        SCOPED_TRACE(chosen);
        // Messages pile up over the rounds, so they are cleared to let the check for exactly one
        // question hold each time.
        dialogs.messages.clear();
        // QFile::copy does not overwrite, so the old target goes first. The HTML name then holds
        // the SQL text, and any write after "No" would show as a difference.
        QFile::remove(dir.filePath("allmeta.html"));
        QFile::copy(dir.filePath("allmeta.sql"), dir.filePath("allmeta.html"));
        dialogs.fileNames = {dir.filePath(chosen)};
        dialogs.answers = {platform::No};
        w.SaveHTML->trigger();
        EXPECT_EQ(readFile(dir.filePath("allmeta.sql")), sql);
        EXPECT_EQ(readFile(dir.filePath("allmeta.html")), sql);
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_EQ(dialogs.messages[0].kind, platform::MsgKind::Confirmation);
    }

    // Only the last extension of the file name is exchanged, so "a.b.txt" gives "a.b.html". A dot
    // in a folder name or at the start of the file name is no extension, and an existing HTM is
    // kept in whatever case it has.
    const std::pair<const char*, const char*> suggestions[] = {
        {"", ""}, {"/d/a.sql", "/d/a.html"}, {"/d/a", "/d/a.html"}, {"/d/a.HTM", "/d/a.HTM"},
        {"/d/a.b.txt", "/d/a.b.html"}, {"/d.x/a", "/d.x/a.html"}, {"/d/.hidden", "/d/.hidden.html"},
    };
    for (const auto& [last, offered] : suggestions)
        EXPECT_EQ(textview::htmlSuggestion(QString::fromUtf8(last)), QString::fromUtf8(offered)) << last;
}

TEST(TextWindow, CopyToClipboardPutsTextAndHtmlSideBySide)
{
    testsupport::ScriptedDialogs dialogs;
    TfrmVerbose w;
    w.lines().Assign(sampleLines());
    QClipboard* clipboard = QGuiApplication::clipboard();
    int changes = 0;
    // One change for one command shows that text and HTML are set together. Setting them one after
    // the other would signal twice, and the second would replace the first.
    QObject::connect(clipboard, &QClipboard::dataChanged, &w, [&] { ++changes; });
    w.CopytoClipboard->trigger();
    EXPECT_EQ(changes, 1);
    const QMimeData* data = clipboard->mimeData();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->text(), "/* comment */\r\nSELECT A, B\r\nFROM T; -- done");
    ASSERT_TRUE(data->hasHtml());
    EXPECT_TRUE(data->html().contains("<title>Source file exported to clipboard (native format)</title>"));
    EXPECT_TRUE(data->html().contains("-- done"));

    // Copying an empty window still replaces the clipboard: a text format that is present but
    // empty, and an HTML document with an empty code block.
    w.lines().Clear();
    w.CopytoClipboard->trigger();
    data = clipboard->mimeData();
    ASSERT_TRUE(data);
    EXPECT_TRUE(data->hasText());
    EXPECT_EQ(data->text(), "");
    EXPECT_TRUE(data->html().contains("<pre><code></code></pre>"));
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST(TextWindow, StreamingStopsWhenTheWindowIsClosed)
{
    QWidget owner;
    // The window belongs to the owner on the stack, which deletes it at the end of the test.
    auto* window = new TfrmVerbose(&owner);
    window->setWindowState(Qt::WindowNoState);
    window->resize(600, 400);
    window->show();
    QPointer<TfrmVerbose> w(window);
    window->lines().Clear();
    window->lines().Add("Server - View Logfile");

    // The user closes the window while lines are coming in.
    int added = 0;
    // The high bound is there only so that the loop ends if the close goes unnoticed; the expected
    // exit is the break.
    for (int i = 0; i < 100000; ++i) {
        if (!w || w->ClosedByUser())
            break;
        // This is the pattern a producer follows: check the window, add, scroll, then let events
        // run. A close handled by processEvents() is seen at the top of the next pass, before the
        // window is used again.
        w->lines().Add(QStringLiteral("output line %1").arg(i));
        w->scrollToLastLines();
        ++added;
        if (i == 500)
            QTimer::singleShot(0, w, [&] { w->FileExitCmd->trigger(); });
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->ClosedByUser());
    EXPECT_FALSE(w->isVisible());          // hidden, not destroyed
    EXPECT_EQ(added, 501);   // the close came while the events after line 500 ran
    EXPECT_EQ(w->lines().Count(), 1 + added);
    EXPECT_EQ(w->lines()[added], "output line 500");
    // The last lines are in view: the editor keeps the top line within its range.
    EXPECT_EQ(w->SynEdit->TopLine(), w->lines().Count() - w->linesInWindow() + 1);
    // Makes sure the check above ran with a real view height. With 20 lines in view, for example,
    // 502 lines would put the top line at 483.
    EXPECT_GT(w->linesInWindow(), 5);

    // A short text stays at its top.
    w->lines().Assign({"a", "b"});
    w->scrollToLastLines();
    // Two lines less the window's height would give a top line below 1, so the editor has to stop
    // at the first line.
    EXPECT_EQ(w->SynEdit->TopLine(), 1);
}

TEST(TextWindow, StreamingStopsWhenTheWindowIsDestroyed)
{
    // Held by a unique_ptr so that the owner can be destroyed in the middle of the loop, not just
    // at the end of the scope.
    auto owner = std::make_unique<QWidget>();
    QPointer<TfrmVerbose> w(new TfrmVerbose(owner.get()));
    w->show();
    int added = 0;
    for (int i = 0; i < 10000; ++i) {
        // The null test must come first: once the owner is gone the QPointer is null, and asking
        // ClosedByUser() would go through a null pointer.
        if (!w || w->ClosedByUser())
            break;
        w->lines().Add(QString::number(i));
        w->scrollToLastLines();
        ++added;
        if (i == 100)
            QTimer::singleShot(0, [&] { owner.reset(); });   // the owner goes, and the window with it
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(w.isNull());
    EXPECT_EQ(added, 101);
}

TEST(TextWindow, ModalUseReturnsWhenClosed)
{
    TfrmVerbose w;
    w.lines().Assign({"x"});
    // Queued before showModal(), which does not return until the window is closed; the lambda runs
    // inside that call.
    QTimer::singleShot(0, &w, [&] {
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(QApplication::activeModalWidget(), &w);
        w.close();
    });
    w.showModal();
    // A close() from code sets the same flag as the Exit command does in the streaming test.
    EXPECT_TRUE(w.ClosedByUser());
    EXPECT_FALSE(w.isVisible());
}

TEST(TextWindow, PrintThroughThePrintDialogToPdf)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    testsupport::ScriptedDialogs dialogs;
    // The printer is shared beyond this window, so the test sets the format, file name and paper
    // it depends on and empties the file name again at the end.
    QPrinter& printer = platform::currentPrinter();
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString());
    printer.setPageSize(QPageSize(QPageSize::A4));

    TfrmVerbose w;
    QStringList lines;
    for (int i = 1; i <= 150; ++i)
        lines << QStringLiteral("SELECT %1 FROM RDB$DATABASE;").arg(i);
    w.lines().Assign(lines);

    // Cancelled print dialog: nothing printed.
    dialogs.printAnswers = {false};
    w.FilePrintCmd->trigger();
    // The dialogs record the filter of each file dialog, so an empty list shows that no file name
    // was asked for after the cancel.
    EXPECT_TRUE(dialogs.fileFilters.isEmpty());

    // No printer installed: the printer writes a PDF file and asks for its name.
    dialogs.printAnswers = {true};
    dialogs.fileNames = {dir.filePath("out.pdf")};
    w.FilePrintCmd->trigger();
    EXPECT_EQ(dialogs.fileFilters.value(0), "PDF Documents (*.pdf)");
    // Compares the pages really written to the file with the count the print component reports;
    // the next line pins that count to 3 for 150 lines on A4.
    EXPECT_EQ(pdfPageCount(dir.filePath("out.pdf")), w.SynEditPrint->PageCount());
    EXPECT_EQ(w.SynEditPrint->PageCount(), 3);
    EXPECT_EQ(w.SynEditPrint->Title, QString());   // nothing saved yet: an empty title
    EXPECT_EQ(w.SynEditPrint->Document().lineCount(), 150);
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.texts().join("; ").toStdString();

    // After a Save the title is the saved file's name.
    dialogs.fileNames = {dir.filePath("saved.sql")};
    w.FileOpenCmd->trigger();
    dialogs.printAnswers = {true};
    w.FilePrintCmd->trigger();
    EXPECT_EQ(w.SynEditPrint->Title, dir.filePath("saved.sql"));
    // Pages are counted from 1. The title is looked for among all texts of the page, wherever the
    // header or footer places it.
    const textview::PageContent page = w.SynEditPrint->Page(1);
    EXPECT_TRUE(std::any_of(page.texts.begin(), page.texts.end(),
                            [&](const textview::PrintedText& t) { return t.text == dir.filePath("saved.sql"); }));
    printer.setOutputFileName(QString());
}

// Several windows open at once are told apart by their captions: the text window's own
// and what it shows. Paper and HTML carry the caption too, and who printed, never a sample
// text.
TEST(TextWindow, TheCaptionNamesWhatTheWindowShowsOnTheScreenOnPaperAndInHtml)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    testsupport::ScriptedDialogs dialogs;
    QPrinter& printer = platform::currentPrinter();
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString());
    printer.setPageSize(QPageSize(QPageSize::A4));

    // Two windows with different subjects show that the caption belongs to each window and is not
    // shared.
    TfrmVerbose w, other;
    w.setSubject(QStringLiteral("employee.fdb: Table CUSTOMER"));
    other.setSubject(QStringLiteral("employee.fdb: Domains"));
    EXPECT_EQ(w.windowTitle(), "ZE/DI Vovadu - employee.fdb: Table CUSTOMER");
    EXPECT_EQ(other.windowTitle(), "ZE/DI Vovadu - employee.fdb: Domains");
    w.lines().Assign(sampleLines());

    dialogs.printAnswers = {true};
    dialogs.fileNames = {dir.filePath("out.pdf")};
    w.FilePrintCmd->trigger();
    QStringList printed;
    for (const textview::PrintedText& t : w.SynEditPrint->Page(1).texts)
        printed << t.text;
    EXPECT_TRUE(printed.contains("ZE/DI Vovadu - employee.fdb: Table CUSTOMER")) << printed.join('|').toStdString();
    EXPECT_TRUE(printed.contains(textview::defaultCreditLine())) << printed.join('|').toStdString();
    EXPECT_TRUE(textview::defaultCreditLine().startsWith("Printed by "));
    for (const char* sample : {"This is the first line in the header", "Max Mustermann"})
        EXPECT_FALSE(printed.join(QLatin1Char('|')).contains(QLatin1String(sample))) << sample;

    dialogs.fileNames = {dir.filePath("customer.html")};
    w.SaveHTML->trigger();
    EXPECT_TRUE(readFile(dir.filePath("customer.html")).contains("<title>ZE/DI Vovadu - employee.fdb: Table CUSTOMER</title>"));
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.texts().join("; ").toStdString();

    // An empty subject brings back the bare caption, without a dangling " - ".
    w.setSubject(QString());
    EXPECT_EQ(w.windowTitle(), "ZE/DI Vovadu");
    printer.setOutputFileName(QString());
}

// Server output is no SQL: an apostrophe in "server's" starts no string that colours the
// rest of the line. Screen, paper and HTML all show the editor's styles. DDL keeps its colours.
TEST(TextWindow, PlainTextShowsWithoutTheSqlColours)
{
    // The line holds three things the SQL highlighter would react to: an apostrophe, a keyword and
    // a double hyphen.
    const QString line = QStringLiteral("The server's log: SELECT done -- at 12:00");
    TfrmVerbose sql, plain;
    plain.showPlainText();
    for (TfrmVerbose* w : {&sql, &plain})
        w->lines().Assign({line});
    // Collects the distinct style numbers of the first line from the editor's snapshot, so the
    // size of the set tells whether the line is coloured in parts or all alike.
    auto stylesOf = [&](TfrmVerbose& w) {
        const textview::StyledDocument doc = w.SynEdit->StyledSnapshot();
        QSet<int> seen;
        for (int c = 0; c < line.size(); ++c)
            seen << doc.styleAt(0, c);
        return seen;
    };
    EXPECT_GT(stylesOf(sql).size(), 1) << "the SQL window colours the apostrophe's string";
    EXPECT_EQ(stylesOf(plain).size(), 1) << "one style for all of the line";
    EXPECT_EQ(plain.SynEdit->Highlighter(), nullptr);
    EXPECT_NE(sql.SynEdit->Highlighter(), nullptr);
}

TEST(TextWindow, PageSetupChangesSettingsOnlyWithOk)
{
    testsupport::ScriptedDialogs dialogs;
    TfrmVerbose w;
    // Opened before the change, while later is opened after it; together they show that the
    // settings live in the window and not in a shared default.
    TfrmVerbose other;
    const TSynEditPrintMargins before = w.SynEditPrint->Margins;
    const auto headerBefore = w.SynEditPrint->Header.Items();

    // The same edits are made twice, first ended with Cancel and then with OK, so the way of
    // closing is the sole difference between the two results.
    EXPECT_TRUE(withModal<TPageSetupDlg>(w.FilePageSetup, [](TPageSetupDlg* d) {
        d->EditLeft->setText("40");
        d->CBWrap->setChecked(false);
        d->reject();
    }));
    EXPECT_EQ(w.SynEditPrint->Margins, before);
    EXPECT_TRUE(w.SynEditPrint->Wrap);
    EXPECT_EQ(w.SynEditPrint->Header.Items(), headerBefore);

    EXPECT_TRUE(withModal<TPageSetupDlg>(w.FilePageSetup, [](TPageSetupDlg* d) {
        d->EditLeft->setText("40");
        d->CBWrap->setChecked(false);
        d->accept();
    }));
    EXPECT_DOUBLE_EQ(w.SynEditPrint->Margins.Left(), 40);
    EXPECT_FALSE(w.SynEditPrint->Wrap);
    // Another window, and one opened later, keep the defaults.
    EXPECT_DOUBLE_EQ(other.SynEditPrint->Margins.Left(), 25);
    TfrmVerbose later;
    EXPECT_DOUBLE_EQ(later.SynEditPrint->Margins.Left(), 25);
    EXPECT_TRUE(later.SynEditPrint->Wrap);
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST(TextWindow, PrintPreviewShowsTheWindowsPages)
{
    testsupport::ScriptedDialogs dialogs;
    platform::currentPrinter().setPageSize(QPageSize(QPageSize::A4));
    TfrmVerbose w;
    QStringList lines;
    for (int i = 0; i < 200; ++i)
        lines << QStringLiteral("line %1").arg(i);
    w.lines().Assign(lines);
    EXPECT_TRUE(withModal<TTestPrintPreviewDlg>(w.FilePrintPreviewCmd, [&](TTestPrintPreviewDlg* d) {
        // The preview works on the window's own print object, not on a copy, so it shows the same
        // pages that Print would produce.
        EXPECT_EQ(d->SynEditPrintPreview->SynEditPrint(), w.SynEditPrint);
        EXPECT_EQ(d->SynEditPrintPreview->PageNumber(), 1);
        EXPECT_EQ(d->SynEditPrintPreview->PageCount(), 4);
        EXPECT_EQ(d->StatusPanelText(1), " Page: 1");
        // Going to the last page must move the status text from page 1 to page 4, the page count
        // for 200 lines on A4.
        d->LastCmd->trigger();
        EXPECT_EQ(d->StatusPanelText(1), " Page: 4");
        d->CloseCmd->trigger();
    }));
    // Opening the preview loads the editor's current lines into the print document; nothing was
    // printed before in this test.
    EXPECT_EQ(w.SynEditPrint->Document().lineCount(), 200);
    EXPECT_TRUE(dialogs.messages.empty());
}
