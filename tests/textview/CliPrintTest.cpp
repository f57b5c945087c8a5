// vigilo-cli print: a text file through the print engine into a PDF, as scripts use it.
#include "textview/IBVerboseFrm.h"
#include "textview/SynEditPrint.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct CliRun {
    // Differs from the codes 0, 1 and 2 that the tests expect, so a default-made result cannot
    // pass for a real one.
    int exitCode = -1;
    QString out;
    QString err;
};

CliRun cli(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral(VIGILO_CLI), args);
    p.waitForFinished(60000);
    return CliRun{p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

} // namespace

TEST(CliPrint, WritesThePagesOfANewWindowsLayout)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QStringList lines;
    for (int i = 1; i <= 250; ++i)
        lines << QStringLiteral("SELECT %1, 'text' FROM RDB$DATABASE; -- row %1").arg(i);
    lines << QString(400, QLatin1Char('w'));   // one line that wraps
    {
        // The inner block closes the file, which flushes it to disk before the child process reads
        // it.
        QFile f(dir.filePath("in.sql"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(lines.join("\r\n").toUtf8() + "\r\n");
    }
    const CliRun run = cli({"print", dir.filePath("in.sql"), "--pdf", dir.filePath("out.pdf"), "--title", "in.sql",
                         "--paper", "A4"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();

    // The same engine in this process, with the settings of a new window.
    TfrmVerbose window;
    // The expected count comes from the same 251 lines. The order matters: the lines must be in
    // the editor before SetSynEdit hands it to the print engine, and UpdatePages must run before
    // PageCount is asked. 210 by 297 mm matches the A4 passed to the program.
    window.lines().Assign(lines);
    window.SynEditPrint->SetSynEdit(window.SynEdit);
    window.SynEditPrint->Title = QStringLiteral("in.sql");
    window.SynEditPrint->UpdatePages(QSizeF(210, 297));
    const int pages = window.SynEditPrint->PageCount();
    EXPECT_EQ(pages, 5);
    // The program reports the path and the page count on standard output; trimmed() drops the line
    // end.
    EXPECT_EQ(run.out.trimmed(), dir.filePath("out.pdf") + QStringLiteral(": %1 pages").arg(pages));
    QFile pdf(dir.filePath("out.pdf"));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    // The line break in the pattern keeps the page tree's "/Type /Pages" entry out of the count.
    EXPECT_EQ(pdf.readAll().count("/Type /Page\n"), pages);
    // What the default header and footer show on the last page.
    const textview::PageContent last = window.SynEditPrint->Page(pages);
    QStringList texts;
    for (const textview::PrintedText& t : last.texts)
        texts << t.text;
    // Both places use %1, so one arg() fills them with the same number: on the last page the page
    // number equals the page count.
    EXPECT_TRUE(texts.contains(QStringLiteral("Page: %1 of %1").arg(pages)));
    EXPECT_TRUE(texts.contains(QStringLiteral("%1/%1").arg(pages)));
    EXPECT_TRUE(texts.contains("in.sql"));
}

TEST(CliPrint, ErrorsAndUsage)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    CliRun run = cli({"print", dir.filePath("missing.sql"), "--pdf", dir.filePath("x.pdf")});
    // Exit code 1 stands for work that failed, such as an unreadable input or an output that
    // cannot be created; 2 stands for wrong arguments, such as a missing --pdf or an unknown paper
    // name.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, QStringLiteral("vigilo-cli print: cannot open %1: no such file or directory\n").arg(dir.filePath("missing.sql")));
    EXPECT_FALSE(QFile::exists(dir.filePath("x.pdf")));

    QFile f(dir.filePath("a.txt"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("hello");
    // Closed before the program runs, since written text may still sit in this process's buffer.
    f.close();
    run = cli({"print", dir.filePath("a.txt")});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.err.contains("--pdf")) << run.err.toStdString();
    run = cli({"print", dir.filePath("a.txt"), "--pdf", dir.filePath("no/dir/x.pdf")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains("Cannot create file")) << run.err.toStdString();
    run = cli({"print", dir.filePath("a.txt"), "--pdf", dir.filePath("x.pdf"), "--paper", "B99"});
    EXPECT_EQ(run.exitCode, 2);
    // An empty file still prints one page with header and footer.
    QFile empty(dir.filePath("empty.txt"));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    run = cli({"print", dir.filePath("empty.txt"), "--pdf", dir.filePath("empty.pdf")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // The output has no singular form: one page is reported as "1 pages", which scripts reading
    // this line may depend on.
    EXPECT_TRUE(run.out.contains(": 1 pages"));
}
