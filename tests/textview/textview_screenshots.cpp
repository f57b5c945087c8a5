// Opens a filled text window, the page setup dialog on both tabs, the print preview and a
// printed page, and saves each as a PNG into the folder given as the first argument.
// Not a test: run it (offscreen or under Xvfb) and look at the pictures.
#include "platform/CurrentPrinter.h"
#include "platform/ScreenFit.h"
#include "textview/IBPageSetup.h"
#include "textview/IBPrintPreview.h"
#include "textview/IBVerboseFrm.h"
#include "textview/SynEditPrint.h"
#include "textview/SynEditPrintPreview.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QScreen>
#include <QTabWidget>
#include <QTextEdit>

#include <iostream>

namespace {

// Drives the real text window, its dialogs and its print object through a fixed sequence in main,
// saving a picture after each stage. Widgets go through one helper that lets pending events run
// before it grabs them. The window's single print object feeds the setup dialog, the preview and
// the painted pages, so the order of the stages decides which settings each picture shows.
void settle()
{
    // Handling events can queue new ones, such as layout requests and repaints, so a few passes
    // run; the loop is bounded and does not wait for timers.
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

void save(QWidget* w, const QString& dir, const char* name)
{
    settle();
    const QString path = dir + QLatin1Char('/') + QLatin1String(name) + QLatin1String(".png");
    w->grab().save(path);
    std::cout << path.toStdString() << "\n";
}

QStringList sampleDdl()
{
    QStringList lines;
    lines << "/* Extracted from employee.fdb */"
          << "SET SQL DIALECT 3;"
          << ""
          << "CREATE DOMAIN ADDRESSLINE AS VARCHAR(30);"
          << "CREATE DOMAIN BUDGET AS DECIMAL(12, 2) DEFAULT 50000 CHECK (VALUE > 10000 AND VALUE <= 2000000);"
          << ""
          << "CREATE TABLE EMPLOYEE (EMP_NO EMPNO NOT NULL,"
          << "        FIRST_NAME FIRSTNAME NOT NULL,"
          << "        LAST_NAME LASTNAME NOT NULL,"
          << "        PHONE_EXT VARCHAR(4),"
          << "        HIRE_DATE TIMESTAMP DEFAULT 'NOW' NOT NULL,"
          << "        DEPT_NO DEPTNO NOT NULL,"
          << "        SALARY SALARY NOT NULL,"
          << "        FULL_NAME COMPUTED BY (last_name || ', ' || first_name),"
          << "PRIMARY KEY (EMP_NO));"
          << ""
          << "-- Templates"
          << "SELECT EMP_NO, FIRST_NAME, LAST_NAME FROM EMPLOYEE WHERE EMP_NO = :EMP_NO;"
          << "\tINSERT INTO EMPLOYEE (EMP_NO, FIRST_NAME) VALUES (:EMP_NO, :FIRST_NAME);";
    for (int i = 1; i <= 120; ++i)
        lines << QStringLiteral("UPDATE EMPLOYEE SET SALARY = SALARY * 1.%1 WHERE EMP_NO = %2; /* raise %2 */").arg(i % 10).arg(i);
    return lines;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    platform::fitWindowsToScreen();
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    // Creates missing parent folders too, and succeeds when the folder already exists.
    QDir().mkpath(dir);
    platform::currentPrinter().setPageSize(QPageSize(QPageSize::A4));

    TfrmVerbose window;
    window.setSubject(QStringLiteral("employee.fdb: Table EMPLOYEE"));
    // Clears a maximised or full-screen state so that the size set next decides the picture.
    window.setWindowState(Qt::WindowNoState);
    window.resize(900, 600);
    window.lines().Assign(sampleDdl());
    window.show();
    window.SynEdit->SetCaretXY(5, 12);
    save(&window, dir, "textwindow");
    // The whole screen: the caption in the window system's frame, the window on the screen.
    QGuiApplication::primaryScreen()->grabWindow(0).save(dir + QStringLiteral("/textwindow_screen.png"));

    {
        TPageSetupDlg setup(&window);
        setup.LoadFromPrint(*window.SynEditPrint);
        setup.show();
        save(&setup, dir, "pagesetup_margins");
        // Tab indexes count from 0, so this is the second tab.
        setup.PageControl->setCurrentIndex(1);
        setup.REHeaderLeft->setFocus();
        save(&setup, dir, "pagesetup_headerfooter");
        setup.close();
    }

    window.SynEditPrint->SetSynEdit(window.SynEdit);
    window.SynEditPrint->Title = QStringLiteral("employee.sql");
    window.SynEditPrint->Caption = window.windowTitle();
    {
        TTestPrintPreviewDlg preview(&window);
        preview.setWindowState(Qt::WindowNoState);
        preview.resize(800, 700);
        preview.SynEditPrintPreview->SetSynEditPrint(window.SynEditPrint);
        preview.show();
        save(&preview, dir, "preview");
        preview.SynEditPrintPreview->SetScalePercent(100);
        save(&preview, dir, "preview_100");
        preview.close();
    }

    // Two printed pages, rendered at 100 dots per inch.
    TSynEditPrint& print = *window.SynEditPrint;
    // print is a reference to the window's own object, so these changes would show in the preview
    // pictures if they were made earlier.
    print.Margins.MirrorMargins = true;
    print.Margins.SetGutter(15);
    print.LineNumbers = true;
    // Comes after the margin and line number changes so that the pages are laid out with them; the
    // size is A4 in millimetres.
    print.UpdatePages(QSizeF(210, 297));
    for (int page = 1; page <= 2; ++page) {
        // A4 at 100 dots per inch: 210 / 25.4 * 100 is about 827 pixels, 297 / 25.4 * 100 about
        // 1169.
        QImage image(827, 1169, QImage::Format_RGB32);
        // A new QImage holds uninitialised pixels, so the paper has to be filled first.
        image.fill(Qt::white);
        QPainter painter(&image);
        // Maps 720 units per inch to 100 pixels per inch: a 15 mm gutter is about 425 units, or 59
        // pixels.
        painter.scale(100.0 / 720.0, 100.0 / 720.0);
        print.PaintPage(painter, page);
        // Finishes painting before the image is written to disk.
        painter.end();
        const QString path = dir + QStringLiteral("/printed_page%1.png").arg(page);
        image.save(path);
        std::cout << path.toStdString() << "\n";
    }
    return 0;
}
