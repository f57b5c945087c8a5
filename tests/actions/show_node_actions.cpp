// Drives the node actions of the main window on a server and saves pictures of the screen:
// show_node_actions OUTDIR SERVER DATABASE (login from ISC_USER/ISC_PASSWORD; run it under
// xvfb-run). The table names under "Tables", a table's DDL with its templates, a category's
// DDL, a category without objects, and the question before "View all Metadata".
#include "app/VigiloForm.h"
#include "platform/ScreenFit.h"
#include "textview/IBVerboseFrm.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <functional>

namespace {

QString out;

void shoot(const QString& name)
{
    QApplication::processEvents();
    QTest::qWait(300);
    QGuiApplication::primaryScreen()->grabWindow(0).save(out + QLatin1Char('/') + name);
}

// Runs the code; the first modal widget of type D it opens gets the action.
template <typename D>
void whenModal(const std::function<void(D*)>& action, const std::function<void()>& code)
{
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* modal = qobject_cast<D*>(QApplication::activeModalWidget()); modal && modal->isVisible()) {
            poll.stop();
            action(modal);
        }
    });
    poll.start(50);
    code();
}

QTreeWidgetItem* childNamed(QTreeWidgetItem* parent, const QString& caption)
{
    for (int i = 0; parent && i < parent->childCount(); ++i)
        if (parent->child(i)->text(0) == caption)
            return parent->child(i);
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    platform::fitWindowsToScreen();
    if (argc < 4)
        return 2;
    out = QString::fromLocal8Bit(argv[1]);
    TVigiloFrm form;
    form.show();
    form.protocolCombo()->setCurrentIndex(3);
    form.serverNameEdit()->setEditText(QString::fromLocal8Bit(argv[2]));
    if (const char* pw = std::getenv("ISC_PASSWORD"))
        form.passWordEdit()->setText(QString::fromLocal8Bit(pw));
    form.connectBtn()->click();
    QTreeWidgetItem* db = childNamed(form.attachedDatabasesNode(), QString::fromLocal8Bit(argv[3]));
    if (!db)
        return 1;
    auto doubleClick = [&](QTreeWidgetItem* item) {
        form.treeView()->setCurrentItem(item);
        emit form.treeView()->itemDoubleClicked(item, 0);
    };
    auto closeWindow = [](TfrmVerbose* frm) { frm->close(); };

    db->setExpanded(true);
    QTreeWidgetItem* tables = childNamed(db, QStringLiteral("Tables"));
    doubleClick(tables);
    tables->setExpanded(true);
    form.treeView()->scrollToItem(tables, QAbstractItemView::PositionAtTop);
    shoot(QStringLiteral("tables_listed.png"));

    whenModal<TfrmVerbose>([&](TfrmVerbose* frm) {
        shoot(QStringLiteral("table_ddl_top.png"));
        int heading = frm->lines().ToStringList().indexOf(QStringLiteral("/* ---- Insert SQL---- */"));
        frm->setTopLine(std::max(1, heading - 8));
        shoot(QStringLiteral("table_ddl_templates.png"));
        frm->close();
    }, [&] { doubleClick(childNamed(tables, QStringLiteral("EMPLOYEE"))); });

    whenModal<TfrmVerbose>([&](TfrmVerbose* frm) {
        shoot(QStringLiteral("category_domains.png"));
        closeWindow(frm);
    }, [&] { doubleClick(childNamed(db, QStringLiteral("Domains"))); });

    whenModal<QMessageBox>([&](QMessageBox* box) {
        shoot(QStringLiteral("category_empty.png"));
        QTest::keyClick(box, Qt::Key_Return);
    }, [&] { doubleClick(childNamed(db, QStringLiteral("Blob Filters"))); });

    whenModal<QMessageBox>([&](QMessageBox* box) {
        shoot(QStringLiteral("all_metadata_question.png"));
        QTest::keyClick(box, Qt::Key_Escape);
    }, [&] { doubleClick(childNamed(db, QStringLiteral("View all Metadata"))); });

    form.disconnectBtn()->click();
    return 0;
}
