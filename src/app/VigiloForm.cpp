#include "app/VigiloForm.h"

#include "app/ElidingLabel.h"
#include "monitor/Pictures.h"
#include "actions/DatabaseMenu.h"
#include "actions/DBStatistikFrm.h"
#include "actions/ShowMetadata.h"
#include "actions/SweepDatabase.h"
#include "actions/TableNames.h"
#include "actions/TableSqlTemplatesAction.h"
#include "actions/ViewServerLog.h"
#include "app/VigiloAboutForm.h"
#include "app/TreeState.h"
#include "platform/ErrorDisplay.h"
#include "platform/KeyStore.h"
#include "platform/Wait.h"
#include "settings/ServerHistoryBox.h"
#include "settings/VigiloGlb.h"
#include "tools/ToolStore.h"
#include "tools/ToolsMenu.h"
#include "users/ServerUsers.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCompleter>
#include <QComboBox>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <exception>
#include <optional>

namespace {

// The picture number is stored beside the icon, because an icon cannot be turned back into the
// number it was made from.
constexpr int PictureRole = Qt::UserRole + 1;

QFrame* panel(QWidget* parent, const char* name)
{
    auto* f = new QFrame(parent);
    f->setObjectName(QLatin1String(name));
    f->setFrameShape(QFrame::Panel);
    f->setFrameShadow(QFrame::Raised);
    f->setLineWidth(2);
    return f;
}

QPushButton* button(QWidget* parent, const QString& caption, pictures::Button picture, const char* name)
{
    auto* b = new QPushButton(pictures::buttonIcon(picture), caption, parent);
    b->setObjectName(QLatin1String(name));
    b->setMinimumSize(109, 25);
    return b;
}

} // namespace

// An item that never had a number set yields 0, since an empty variant converts to 0.
int nodePicture(const QTreeWidgetItem* item)
{
    return item->data(0, PictureRole).toInt();
}

TVigiloFrm::TVigiloFrm(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("VigiloFrm"));
    setWindowTitle(QStringLiteral("Vigilo"));
    setWindowIcon(pictures::appIcon());
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    // The widgets must exist before FormCreate, which fills them and adds the tree's roots.
    buildLayout();
    FormCreate();
}

TVigiloFrm::~TVigiloFrm()
{
    // Called from the destructor body, while the child widgets still exist: the history is saved
    // from ServerNameEdit, which the base class deletes later.
    FormDestroy();
}

void TVigiloFrm::buildLayout()
{
    auto* central = new QWidget(this);
    setCentralWidget(central);

    // Connection panel: server name, protocol, polling time.
    ServerPanel = panel(central, "ServerPanel");
    auto* sg = new QGridLayout(ServerPanel);
    sg->setContentsMargins(10, 6, 10, 6);
    sg->setHorizontalSpacing(8);
    sg->setVerticalSpacing(3);
    Label1 = new QLabel(QStringLiteral("Server Name:"), ServerPanel);
    Label2 = new QLabel(QStringLiteral("Protocol:"), ServerPanel);
    Label3 = new QLabel(QStringLiteral("Pooling Time (sec):"), ServerPanel);
    ServerNameEdit = new QComboBox(ServerPanel);
    ServerNameEdit->setObjectName(QStringLiteral("ServerNameEdit"));
    ServerNameEdit->setEditable(true);
    ServerNameEdit->setInsertPolicy(QComboBox::NoInsert);
    ServerNameEdit->setMinimumWidth(121);
    ServerNameEdit->setMaxVisibleItems(12);
    // The list drops down with the matching names as soon as the user types.
    auto* completer = new QCompleter(ServerNameEdit->model(), ServerNameEdit);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    ServerNameEdit->setCompleter(completer);
    ProtocolCombo = new QComboBox(ServerPanel);
    ProtocolCombo->setObjectName(QStringLiteral("ProtocolCombo"));
    ProtocolCombo->addItems({QStringLiteral("Local"), QStringLiteral("NamedPipe"), QStringLiteral("SPX"),
                             QStringLiteral("TCP")});
    ProtocolCombo->setMinimumWidth(121);
    PoolingTimeEdit = new QLineEdit(QStringLiteral("30"), ServerPanel);
    PoolingTimeEdit->setObjectName(QStringLiteral("PoolingTimeEdit"));
    PoolingTimeEdit->setReadOnly(true);
    PoolingTimeEdit->setFixedWidth(49);
    PoolingTimeUpDown = new TUpDown(PoolingTimeEdit, 15, 32767, 30, ServerPanel);
    PoolingTimeUpDown->setObjectName(QStringLiteral("PoolingTimeUpDown"));
    auto* pollRow = new QHBoxLayout;
    pollRow->setSpacing(0);
    pollRow->addWidget(PoolingTimeEdit);
    pollRow->addWidget(PoolingTimeUpDown);
    pollRow->addStretch();
    sg->addWidget(Label1, 0, 0);
    sg->addWidget(ServerNameEdit, 0, 1);
    sg->addWidget(Label2, 1, 0);
    sg->addWidget(ProtocolCombo, 1, 1);
    sg->addWidget(Label3, 2, 0);
    sg->addLayout(pollRow, 2, 1);
    Label1->setBuddy(ServerNameEdit);
    Label2->setBuddy(ProtocolCombo);

    // Login panel.
    ConnectPanel = panel(central, "ConnectPanel");
    auto* cg = new QGridLayout(ConnectPanel);
    cg->setContentsMargins(10, 6, 10, 6);
    cg->setHorizontalSpacing(8);
    cg->setVerticalSpacing(6);
    Label4 = new QLabel(QStringLiteral("User Name:"), ConnectPanel);
    Label5 = new QLabel(QStringLiteral("Password:"), ConnectPanel);
    UserNameEdit = new QLineEdit(QStringLiteral("SYSDBA"), ConnectPanel);
    UserNameEdit->setObjectName(QStringLiteral("UserNameEdit"));
    UserNameEdit->setMaxLength(31);
    UserNameEdit->setMinimumWidth(105);
    PassWordEdit = new QLineEdit(ConnectPanel);
    PassWordEdit->setObjectName(QStringLiteral("PassWordEdit"));
    PassWordEdit->setEchoMode(QLineEdit::Password);
    // Firebird 3 uses the whole password, however long: the box takes what a line edit holds.
    PassWordEdit->setMinimumWidth(105);
    cg->addWidget(Label4, 0, 0);
    cg->addWidget(UserNameEdit, 0, 1);
    cg->addWidget(Label5, 1, 0);
    cg->addWidget(PassWordEdit, 1, 1);

    // Buttons, kept at the right edge.
    ConnectBtn = button(central, QStringLiteral("&Connect"), pictures::Button::Connect, "ConnectBtn");
    DisconnectBtn = button(central, QStringLiteral("&Disconnect"), pictures::Button::Disconnect, "DisconnectBtn");
    StopBtn = button(central, QStringLiteral("&Stop Pooling"), pictures::Button::Stop, "StopBtn");
    ResumeBtn = button(central, QStringLiteral("&Resume Pooling"), pictures::Button::Resume, "ResumeBtn");
    auto* buttons = new QGridLayout;
    buttons->setVerticalSpacing(3);
    buttons->addWidget(ConnectBtn, 0, 0);
    buttons->addWidget(DisconnectBtn, 1, 0);
    buttons->addWidget(StopBtn, 2, 0);
    buttons->addWidget(ResumeBtn, 2, 0);   // the same place as StopBtn
    buttons->setRowStretch(3, 1);

    auto* top = new QHBoxLayout;
    top->setSpacing(7);
    top->addWidget(ServerPanel);
    top->addWidget(ConnectPanel);
    top->addStretch(1);
    top->addLayout(buttons);

    TreePanel = panel(central, "TreePanel");
    auto* tl = new QVBoxLayout(TreePanel);
    tl->setContentsMargins(8, 8, 8, 6);
    TreeView = new QTreeWidget(TreePanel);
    TreeView->setObjectName(QStringLiteral("TreeView"));
    TreeView->setHeaderHidden(true);
    TreeView->setIndentation(21);
    TreeView->setIconSize(QSize(18, 18));
    TreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TreeView->setExpandsOnDoubleClick(true);
    TreeView->setUniformRowHeights(true);
    tl->addWidget(TreeView);

    auto* outer = new QVBoxLayout(central);
    outer->setContentsMargins(4, 4, 4, 4);
    outer->setSpacing(3);
    outer->addLayout(top);
    outer->addWidget(TreePanel, 1);

    StatusLine = new ElidingLabel(this);
    StatusLine->setObjectName(QStringLiteral("StatusLine"));
    statusBar()->addWidget(StatusLine, 1);
    statusBar()->setSizeGripEnabled(false);

    // Menu bar: Exit, Tools, About.
    ExitItem = menuBar()->addAction(QStringLiteral("&Exit"));
    ExitItem->setObjectName(QStringLiteral("ExitItem"));
    ViewMenu = menuBar()->addMenu(QStringLiteral("View"));
    ViewMenu->setObjectName(QStringLiteral("ViewMenu"));
    KeepTreeStateItem = ViewMenu->addAction(QStringLiteral("Keep Expanded Entries on Refresh"));
    KeepTreeStateItem->setObjectName(QStringLiteral("KeepTreeStateItem"));
    KeepTreeStateItem->setCheckable(true);
    ToolsMenu = menuBar()->addMenu(QStringLiteral("Tools"));
    ToolsMenu->setObjectName(QStringLiteral("ToolsMenu"));
    Konfigurieren = ToolsMenu->addAction(QStringLiteral("Konfigurieren"));
    Konfigurieren->setObjectName(QStringLiteral("Konfigurieren"));
    AboutItem = menuBar()->addAction(QStringLiteral("&About"));
    AboutItem->setObjectName(QStringLiteral("AboutItem"));


    connect(ConnectBtn, &QPushButton::clicked, this, platform::slot(this, &TVigiloFrm::ConnectBtnClick));
    connect(DisconnectBtn, &QPushButton::clicked, this, platform::slot(this, &TVigiloFrm::DisconnectBtnClick));
    connect(StopBtn, &QPushButton::clicked, this, platform::slot(this, &TVigiloFrm::StopBtnClick));
    connect(ResumeBtn, &QPushButton::clicked, this, platform::slot(this, &TVigiloFrm::ResumeBtnClick));
    connect(&m_session, &session::Session::pollingDue, this, platform::slot(this, &TVigiloFrm::PoolingTimerTimer));
    connect(ProtocolCombo, &QComboBox::currentIndexChanged, this,
            platform::slot(this, &TVigiloFrm::ProtocolComboChange));
    connect(ExitItem, &QAction::triggered, this, platform::slot(this, &TVigiloFrm::ExitItemClick));
    connect(AboutItem, &QAction::triggered, this, platform::slot(this, &TVigiloFrm::AboutItemClick));
    connect(ToolsMenu, &QMenu::aboutToShow, this, platform::slot(this, &TVigiloFrm::ToolsMenuClick));
    connect(Konfigurieren, &QAction::triggered, this, platform::slot(this, &TVigiloFrm::KonfigurierenClick));
    connect(KeepTreeStateItem, &QAction::triggered, this, platform::slot(this, &TVigiloFrm::KeepTreeStateItemClick));
    connect(TreeView, &QTreeWidget::itemDoubleClicked, this, platform::slot(this, &TVigiloFrm::TreeViewDblClick));
    TreeView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(TreeView, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { platform::guarded([&] { TreeViewContextPopup(pos); }); });
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* enter = new QShortcut(QKeySequence(key), TreeView, nullptr, nullptr, Qt::WidgetShortcut);
        connect(enter, &QShortcut::activated, this, platform::slot(this, &TVigiloFrm::TreeViewDblClick));
    }

    // Tab order: the server panel (protocol, poll time and its buttons, server name), the
    // login panel, the buttons, the tree.
    QWidget* order[] = {ProtocolCombo, PoolingTimeEdit, PoolingTimeUpDown, ServerNameEdit, UserNameEdit,
                        PassWordEdit, ConnectBtn, DisconnectBtn, StopBtn, ResumeBtn, TreeView};
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    // Never narrower than the panels and buttons need under the platform's fonts: a
    // narrower window would squeeze the boxes out of their panels.
    setMinimumWidth(std::max(570, centralWidget()->minimumSizeHint().width()));
    resize(559, 336 + menuBar()->sizeHint().height());
}

// The tree owns the new item. The picture goes in twice, as the icon to paint and as the number
// that nodePicture reads.
QTreeWidgetItem* TVigiloFrm::addRoot(const QString& caption, int picture)
{
    auto* item = new QTreeWidgetItem(TreeView, QStringList{caption});
    item->setIcon(0, pictures::treeIcon(picture));
    item->setData(0, PictureRole, picture);
    return item;
}

void TVigiloFrm::FormCreate()
{
    // The settings: key paths, the tool list, the default password, then the history.
    // A store that cannot be opened is reported once; the window comes up all the same,
    // without tools and with the shipped password.
    bool storeOpened = false;
    platform::guarded([&] {
        platform::KeyStore registry;
        InitSettingsKeys(registry);
        // Set last, so an exception from opening the store or from preparing the key paths leaves
        // it false and the steps that read settings are skipped.
        storeOpened = true;
    });
    if (storeOpened)
        platform::guarded([] { LoadToolTitles(); });
    PassWordEdit->setText(QString::fromLatin1(ShippedDefaultPassword));
    if (storeOpened) {
        // The shipped password is already in the box, so a failure while reading the stored one
        // leaves a usable value behind.
        platform::guarded([this] { PassWordEdit->setText(DefaultPassword()); });
        platform::guarded([this] { KeepTreeStateItem->setChecked(KeepTreeState()); });
    }
    platform::guarded([this] { LoadServerHistory(ServerNameEdit); });

    setWindowState(windowState() | Qt::WindowMaximized);
    ProtocolCombo->setCurrentIndex(0);
    // Called directly because the combo box is already at index 0 after its entries were added:
    // setting 0 again emits no change signal, and the server name box would stay enabled.
    UpdateServerNameState();
    for (QWidget* box : {static_cast<QWidget*>(ProtocolCombo), static_cast<QWidget*>(PoolingTimeEdit),
                         static_cast<QWidget*>(UserNameEdit), static_cast<QWidget*>(PassWordEdit)})
        setBoxEnabled(box, true);
    // These four items live as long as the tree. Refresh and disconnect delete only their
    // children, so the node pointers stay valid.
    ServerPropertiesNode = addRoot(monitor::ServerPropertiesCaption, monitor::PicServerProperties);
    AttachedDatabasesNode = addRoot(monitor::AttachedDatabasesCaption, monitor::PicAttachedDatabases);
    AttachedUsersNode = addRoot(monitor::AttachedUsersCaption, monitor::PicUsers);
    ServerUsersNode = addRoot(monitor::ServerUsersCaption, monitor::PicUsers);
    DisconnectBtn->setEnabled(false);
    StopBtn->setEnabled(false);
    StopBtn->setVisible(true);
    ResumeBtn->setVisible(false);
    // Counted while the menu holds nothing but Konfigurieren, so the result is 1. It has to be
    // taken before the menu is first opened, as ToolsMenuClick passes it on each time.
    FixedToolsItemCount = static_cast<int>(ToolsMenu->actions().size());
    showRefreshStatus();
}

void TVigiloFrm::FormShow()
{
    ShowAbout(true, this);
}

fb::TProtocol TVigiloFrm::SelectedProtocol() const
{
    return fb::SelectedProtocol(ProtocolCombo->currentIndex());
}

fb::Login TVigiloFrm::ServiceLogin() const
{
    return fb::Login{UserNameEdit->text().toStdString(), PassWordEdit->text().toStdString()};
}

std::string TVigiloFrm::ServerName() const
{
    return ServerNameEdit->currentText().toStdString();
}

std::string TVigiloFrm::DatabaseConnectionString(const QString& databasePath) const
{
    return actionContext().databaseConnectionString(databasePath.toStdString());
}

session::Connection TVigiloFrm::panelConnection() const
{
    return session::Connection{SelectedProtocol(), ServerName(), ServiceLogin()};
}

actions::ActionContext TVigiloFrm::actionContext() const
{
    auto* self = const_cast<TVigiloFrm*>(this);
    // While connected, the session's values (the panel's at Connect, which it keeps
    // disabled); what the action opens belongs to the session.
    if (m_session.isOpen()) {
        const session::Connection& c = m_session.connection();
        return actions::ActionContext{self, &self->m_session, c.protocol, c.serverName, c.login, &self->m_session,
                                      m_session.number()};
    }
    return actions::ActionContext{self, &self->m_session, SelectedProtocol(), ServerName(), ServiceLogin()};
}

void TVigiloFrm::setBoxEnabled(QWidget* box, bool enabled)
{
    box->setEnabled(enabled);
    // Disabled boxes show the button-face colour, enabled ones the window colour.
    QPalette pal = box->palette();
    // The colours come from the application's palette and not from the box, whose own palette was
    // overwritten by an earlier call. Otherwise a box once greyed could not get its window colour
    // back.
    const QPalette app = QApplication::palette(box);
    QColor colour = enabled ? app.color(QPalette::Active, QPalette::Base) : app.color(QPalette::Active, QPalette::Button);
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        pal.setColor(g, QPalette::Base, colour);
    box->setPalette(pal);
}

void TVigiloFrm::UpdateServerNameState()
{
    // Index 0 is Local, which needs no server name, so the box is greyed for it.
    setBoxEnabled(ServerNameEdit, ProtocolCombo->currentIndex() != 0);
}

void TVigiloFrm::ProtocolComboChange()
{
    UpdateServerNameState();
}

// A factory set here replaces the live source from the next refresh on. With an empty function
// RefreshMonitorTree queries the real server.
void TVigiloFrm::setMonitorSource(std::function<std::unique_ptr<monitor::Source>()> factory)
{
    m_sourceFactory = std::move(factory);
}

void TVigiloFrm::ConnectBtnClick()
{
    // A server name the client library would read as another server (HOST:PORT reaches the
    // default port) is refused before anything is sent.
    if (SelectedProtocol() != fb::TProtocol::Local)
        fb::checkServerName(ServerName());
    // The attachment replaces nothing until it succeeded: a failure leaves the window as it was.
    fb::Service service = attachService();
    m_session.open(panelConnection(), std::move(service));
    m_refreshStatus.connected(serverCaption(), UserNameEdit->text());
    m_refreshProblem.clear();

    AboutItem->setEnabled(false);
    for (QWidget* box : {static_cast<QWidget*>(ServerNameEdit), static_cast<QWidget*>(ProtocolCombo),
                         static_cast<QWidget*>(PoolingTimeEdit), static_cast<QWidget*>(UserNameEdit),
                         static_cast<QWidget*>(PassWordEdit)})
        setBoxEnabled(box, false);
    ConnectBtn->setEnabled(false);
    DisconnectBtn->setEnabled(true);
    StopBtn->setEnabled(true);

    // A first refresh that fails has shown its error; polling starts all the same, so
    // the next tick tries again.
    if (refreshFromServer())
        AddServerName(ServerNameEdit, ServerNameEdit->currentText());

    m_session.setPollingInterval(PoolingTimeEdit->text().toInt() * 1000);
    m_session.setPollingWanted(true);
}

void TVigiloFrm::closeEvent(QCloseEvent* event)
{
    // The windows the program opened meanwhile go first: a dialog that runs modally ends,
    // and the window closes once its caller is done.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window != this && window->isVisible())
            window->close();
    QMainWindow::closeEvent(event);
}

void TVigiloFrm::FormDestroy()
{
    // Text windows and dialogs that belong to the window go before it: what they hold (a
    // polling pause of a service still streaming) refers to the window.
    for (QObject* child : children())
        if (auto* widget = qobject_cast<QWidget*>(child); widget && widget->isWindow())
            delete widget;
    // The session ends last; its attachments end without a round trip on the window's thread.
    session::Session::Leftovers left = m_session.end();
    if (left.service.isAttached() || left.users.isAttached())
        platform::letGo([left = std::move(left)]() mutable {
            left.service.detach();
            left.users.detach();
        });
    // Errors are shown; the program ends all the same.
    platform::guarded([this] { SaveServerHistory(ServerNameEdit); });
}

void TVigiloFrm::KeepTreeStateItemClick()
{
    SetKeepTreeState(KeepTreeStateItem->isChecked());
}

void TVigiloFrm::ToolsMenuClick()
{
    ::ToolsMenuClick(ToolsMenu, FixedToolsItemCount);
}

void TVigiloFrm::KonfigurierenClick()
{
    ::KonfigurierenClick(this);
}

void TVigiloFrm::TreeViewDblClick()
{
    // Serves both the double click and the Enter shortcuts. The first argument is true while
    // connected, as ConnectBtn is then disabled.
    actions::TreeViewDblClick(!ConnectBtn->isEnabled(), TreeView, ServerUsersNode, *this);
}

void TVigiloFrm::TreeViewContextPopup(const QPoint& pos)
{
    // The entry under the pointer, or the current one when the keyboard's menu key asked.
    QTreeWidgetItem* item = TreeView->itemAt(pos);
    // With the pointer on empty space this also picks the current entry. It can still be null in a
    // tree without a current entry, which the next test covers.
    if (!item)
        item = TreeView->currentItem();
    // The menu opens only while connected and only for a direct child of the databases root that
    // carries the database picture. Anything deeper, such as a table, has another parent and is
    // turned away.
    if (ConnectBtn->isEnabled() || !item || item->parent() != AttachedDatabasesNode
        || nodePicture(item) != monitor::PicDatabase)
        return;
    const QRect place = TreeView->visualItemRect(item);
    // The position is used only if it really lies on the chosen entry; otherwise the menu opens at
    // that entry's lower left corner. Both points are in viewport coordinates, so the viewport
    // does the mapping to the screen.
    const QPoint at = TreeView->itemAt(pos) == item ? pos : place.bottomLeft();
    // The menu gets a function and not a finished context, so the settings are read from the boxes
    // when the function is called.
    actions::ShowDatabaseMenu([this] { return actionContext(); }, item->text(0),
                              TreeView->viewport()->mapToGlobal(at), this);
}

void TVigiloFrm::ShowMetadata(QTreeWidgetItem* categoryNode, fb::MetadataKind kind, const QString& objectName,
                              const QString& textToAppend)
{
    // The category node must have a parent, the database entry, whose text is passed on as the
    // database name.
    if (ConnectBtn->isEnabled())
        return;
    actions::ShowMetadata(actionContext(), categoryNode->parent()->text(0), kind, objectName, textToAppend);
}

QString TVigiloFrm::BuildTableSqlTemplates(QTreeWidgetItem* databaseNode, const QString& table)
{
    return QString::fromStdString(
        actions::BuildTableSqlTemplates(actionContext(), databaseNode->text(0).toStdString(), table.toStdString()));
}

void TVigiloFrm::LoadTableNames(QTreeWidgetItem* tablesNode)
{
    // The new entries are appended to whatever the node already holds; nothing is cleared first.
    // The node must hang under a database entry, as its parent's text names the database.
    addNodes(tablesNode, actions::LoadTableNames(actionContext(), tablesNode->parent()->text(0)));
}

void TVigiloFrm::ViewServerLog()
{
    actions::ViewServerLog(actionContext());
}

void TVigiloFrm::ShowDatabaseStatistics(const QString& databaseName)
{
    actions::ShowDBStatistik(actionContext(), databaseName);
}

void TVigiloFrm::SweepDatabase(const QString& databaseName)
{
    actions::SweepDatabase(actionContext(), databaseName);
}

void TVigiloFrm::LoadServerUsers()
{
    qDeleteAll(ServerUsersNode->takeChildren());
    addNodes(ServerUsersNode, users::LoadServerUsers(actionContext(), m_session.users()));
}

void TVigiloFrm::EditServerUser(QTreeWidgetItem* node)
{
    if (users::EditServerUser(actionContext(), m_session.users(), node->text(0)))
        LoadServerUsers();
}

void TVigiloFrm::DisconnectBtnClick()
{
    endSession();   // polling ends with it
    m_refreshStatus.disconnected();
    m_refreshProblem.clear();
    showRefreshStatus();

    AboutItem->setEnabled(true);
    UpdateServerNameState();
    for (QWidget* box : {static_cast<QWidget*>(ProtocolCombo), static_cast<QWidget*>(PoolingTimeEdit),
                         static_cast<QWidget*>(UserNameEdit), static_cast<QWidget*>(PassWordEdit)})
        setBoxEnabled(box, true);
    ConnectBtn->setEnabled(true);
    DisconnectBtn->setEnabled(false);
    ResumeBtn->setVisible(false);
    StopBtn->setEnabled(false);
    StopBtn->setVisible(true);

    TreeView->setUpdatesEnabled(false);
    for (QTreeWidgetItem* root : {ServerPropertiesNode, AttachedDatabasesNode, AttachedUsersNode, ServerUsersNode})
        qDeleteAll(root->takeChildren());
    TreeView->setUpdatesEnabled(true);
}

void TVigiloFrm::endSession()
{
    // The windows of the session end their server work first (a trace session stops, a
    // backup is asked to stop), and nothing they started waits on.
    platform::cancelAllWaits();
    session::Session::Leftovers left = m_session.end();
    // One the server dropped goes without an error; a failed detach is shown and releases
    // the attachment all the same, so that the next Disconnect completes.
    platform::wait(platform::WaitShow{this, QStringLiteral("Disconnecting from %1\u2026").arg(serverCaption())},
                   [left = std::move(left)](platform::WorkControl&) mutable {
                       left.users.detach();
                       left.service.detach();
                   });
}

void TVigiloFrm::StopBtnClick()
{
    m_session.setPollingWanted(false);
    AboutItem->setEnabled(true);
    setBoxEnabled(PoolingTimeEdit, true);
    ResumeBtn->setVisible(true);
    StopBtn->setVisible(false);
}

void TVigiloFrm::ResumeBtnClick()
{
    AboutItem->setEnabled(false);
    setBoxEnabled(PoolingTimeEdit, false);
    ResumeBtn->setVisible(false);
    StopBtn->setVisible(true);
    m_refreshStatus.resumed();
    refreshFromServer();
    m_session.setPollingInterval(PoolingTimeEdit->text().toInt() * 1000);
    m_session.setPollingWanted(true);
}

void TVigiloFrm::PoolingTimerTimer()
{
    // One rule: no refresh while anything holds a polling pause. Every action holds one
    // for its run and every wait of an action for the server, the refresh for itself (its
    // error box holds none).
    if (m_session.pollingPaused())
        return;
    refreshFromServer();
}

fb::Service TVigiloFrm::attachService(int showAfterMs)
{
    // The context is built on the window's thread and copied into the task, so the worker never
    // reads a widget.
    const actions::ActionContext context = actionContext();
    return platform::wait(
        platform::WaitShow{this, QStringLiteral("Connecting to %1\u2026").arg(serverCaption()), showAfterMs},
        [context](platform::WorkControl&) { return context.attachService(); });
}

QString TVigiloFrm::serverCaption() const
{
    return serverDisplayName(ProtocolCombo->currentText(), ServerNameEdit->currentText(),
                             SelectedProtocol() == fb::TProtocol::Local);
}

bool TVigiloFrm::refreshFromServer()
{
    QElapsedTimer clock;
    clock.start();
    QString notice;
    try {
        PollingPause pause(m_session);
        // The server dropped the attachment (restarted, or the network went away, or a
        // refresh was cancelled): the same settings attach again, and the tree is rebuilt
        // once the server answers.
        if (!m_session.service().isAttached())
            m_session.service() = attachService(RefreshShowAfterMs);
        notice = RefreshMonitorTree();
    } catch (const platform::Cancelled&) {
        // The tree stays as it was; the next tick tries again.
        m_refreshStatus.cancelled();
        showRefreshStatus();
        return false;
    } catch (const std::exception& e) {
        reportRefreshProblem(m_refreshStatus.failed(QDateTime::currentDateTime(), QString::fromUtf8(e.what()),
                                                    !m_session.service().isAttached()),
                             QString::fromUtf8(e.what()));
        return false;
    }
    // What the login cannot read is said once; the status line keeps it. A box that showed
    // a problem of an earlier refresh goes once one ends well without any.
    if (notice.isEmpty())
        m_refreshProblem.clear();
    reportRefreshProblem(m_refreshStatus.refreshed(QDateTime::currentDateTime(), clock.elapsed(), notice), notice);
    return true;
}

void TVigiloFrm::reportRefreshProblem(bool show, const QString& message)
{
    showRefreshStatus();
    // The box does not wait for OK: the ticks go on under it, so that a monitor nobody
    // watches sees the server come back.
    if (show)
        m_refreshProblem.show(message);
}

void TVigiloFrm::showRefreshStatus()
{
    StatusLine->setFullText(m_refreshStatus.text(QLocale()));
}

void TVigiloFrm::addNodes(QTreeWidgetItem* parent, const QList<monitor::Node>& nodes)
{
    QList<QTreeWidgetItem*> items;
    items.reserve(nodes.size());
    for (const monitor::Node& n : nodes) {
        auto* item = new QTreeWidgetItem(QStringList{n.caption});
        item->setIcon(0, pictures::treeIcon(n.picture));
        item->setData(0, PictureRole, n.picture);
        if (!n.toolTip.isEmpty())
            item->setToolTip(0, n.toolTip);
        // Each subtree is completed while its item is still outside the tree. The parent then
        // takes all the items in one call and owns them, which spares the view an update for each
        // entry.
        addNodes(item, n.children);
        items << item;
    }
    parent->addChildren(items);
}

QString TVigiloFrm::RefreshMonitorTree()
{
    PollingPause pause(m_session);
    RefreshInProgress = true;
    struct EndOfRefresh {
        TVigiloFrm* w;
        ~EndOfRefresh()
        {
            w->AttachedDatabasesNode->setExpanded(true);
            w->AttachedUsersNode->setExpanded(true);
            w->TreeView->setUpdatesEnabled(true);
            w->RefreshInProgress = false;
        }
    } end{this};

    // The server is asked on threads of their own while the window paints its last tree;
    // the service attachment goes with them and comes back with the answer (a cancelled
    // refresh leaves it behind: the next one attaches again).
    const bool live = !m_sourceFactory;
    std::unique_ptr<monitor::Source> source =
        live ? std::make_unique<monitor::LiveSource>(std::move(m_session.service()), SelectedProtocol(), ServerName(),
                                                     ServiceLogin())
             : m_sourceFactory();
    struct Answer {
        std::unique_ptr<monitor::Source> source;
        std::optional<monitor::Content> content;
        std::exception_ptr failure;
    };
    m_refreshStatus.refreshing();
    showRefreshStatus();
    Answer answer = platform::wait(
        platform::WaitShow{this, QStringLiteral("Refreshing the tree of %1\u2026").arg(serverCaption()),
                           RefreshShowAfterMs},
        [source = std::move(source), locale = QLocale()](platform::WorkControl& control) mutable {
            Answer a;
            try {
                a.content = monitor::build(*source, locale, monitor::DatabaseReaders, [&](size_t done, size_t total) {
                    control.throwIfCancelled();
                    control.setProgress(QStringLiteral("%1 of %2 databases").arg(done).arg(total));
                });
            } catch (const platform::Cancelled&) {
                throw;
            } catch (...) {
                a.failure = std::current_exception();
            }
            a.source = std::move(source);
            return a;
        });
    if (live) {
        fb::Service service = static_cast<monitor::LiveSource&>(*answer.source).takeService();
        // A session that ended meanwhile gets nothing back: its attachment ends here.
        if (m_session.isOpen())
            m_session.service() = std::move(service);
        else if (service.isAttached())
            platform::letGo([service = std::move(service)]() mutable { service.detach(); });
    }

    // The tree is rebuilt in one update; a failed refresh leaves the roots empty.
    const std::optional<TreeState> state =
        KeepTreeStateItem->isChecked() ? std::optional<TreeState>(TreeState::of(TreeView)) : std::nullopt;
    TreeView->setUpdatesEnabled(false);
    for (QTreeWidgetItem* root : {ServerPropertiesNode, AttachedDatabasesNode, AttachedUsersNode, ServerUsersNode}) {
        root->setExpanded(false);
        qDeleteAll(root->takeChildren());
    }
    if (answer.failure)
        std::rethrow_exception(answer.failure);
    addNodes(ServerPropertiesNode, answer.content->serverProperties);
    addNodes(AttachedDatabasesNode, answer.content->attachedDatabases);
    addNodes(AttachedUsersNode, answer.content->attachedUsers);
    if (state)
        state->restore(TreeView);
    return answer.content->notice;
}

void TVigiloFrm::ExitItemClick()
{
    // Goes through closeEvent, so leaving by the menu closes the program's other windows just as
    // the title bar's button does.
    close();
}

void TVigiloFrm::AboutItemClick()
{
    ShowAbout(false, this);
}
