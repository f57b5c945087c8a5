#include "app/VigiloForm.h"

#include "app/ElidingLabel.h"
#include "monitor/Pictures.h"
#include "actions/DatabaseMenu.h"
#include "actions/DBStatistikFrm.h"
#include "actions/ShowMetadata.h"
#include "actions/SweepDatabase.h"
#include "actions/TableNames.h"
#include "actions/TableSqlTemplates.h"
#include "actions/ViewServerLog.h"
#include "app/VigiloAboutForm.h"
#include "platform/Background.h"
#include "platform/BusyCursor.h"
#include "platform/ErrorDisplay.h"
#include "platform/KeyStore.h"
#include "settings/VigiloGlb.h"
#include "tools/ToolStore.h"
#include "tools/ToolsMenu.h"
#include "users/ServerUsers.h"

#include <QApplication>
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
    buildLayout();
    FormCreate();
}

TVigiloFrm::~TVigiloFrm()
{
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
    ToolsMenu = menuBar()->addMenu(QStringLiteral("Tools"));
    ToolsMenu->setObjectName(QStringLiteral("ToolsMenu"));
    Konfigurieren = ToolsMenu->addAction(QStringLiteral("Konfigurieren"));
    Konfigurieren->setObjectName(QStringLiteral("Konfigurieren"));
    AboutItem = menuBar()->addAction(QStringLiteral("&About"));
    AboutItem->setObjectName(QStringLiteral("AboutItem"));

    PoolingTimer = new QTimer(this);
    PoolingTimer->setObjectName(QStringLiteral("PoolingTimer"));

    connect(ConnectBtn, &QPushButton::clicked, this, platform::slot(this, &TVigiloFrm::ConnectBtnClick));
    connect(DisconnectBtn, &QPushButton::clicked, this, platform::slot(this, &TVigiloFrm::DisconnectBtnClick));
    connect(StopBtn, &QPushButton::clicked, this, platform::slot(this, &TVigiloFrm::StopBtnClick));
    connect(ResumeBtn, &QPushButton::clicked, this, platform::slot(this, &TVigiloFrm::ResumeBtnClick));
    connect(PoolingTimer, &QTimer::timeout, this, platform::slot(this, &TVigiloFrm::PoolingTimerTimer));
    connect(ProtocolCombo, &QComboBox::currentIndexChanged, this,
            platform::slot(this, &TVigiloFrm::ProtocolComboChange));
    connect(ExitItem, &QAction::triggered, this, platform::slot(this, &TVigiloFrm::ExitItemClick));
    connect(AboutItem, &QAction::triggered, this, platform::slot(this, &TVigiloFrm::AboutItemClick));
    connect(ToolsMenu, &QMenu::aboutToShow, this, platform::slot(this, &TVigiloFrm::ToolsMenuClick));
    connect(Konfigurieren, &QAction::triggered, this, platform::slot(this, &TVigiloFrm::KonfigurierenClick));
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
        storeOpened = true;
    });
    if (storeOpened)
        platform::guarded([] { LoadToolTitles(); });
    PassWordEdit->setText(QString::fromLatin1(ShippedDefaultPassword));
    if (storeOpened)
        platform::guarded([this] { PassWordEdit->setText(DefaultPassword()); });
    platform::guarded([this] { LoadServerHistory(ServerNameEdit); });

    setWindowState(windowState() | Qt::WindowMaximized);
    ProtocolCombo->setCurrentIndex(0);
    UpdateServerNameState();
    for (QWidget* box : {static_cast<QWidget*>(ProtocolCombo), static_cast<QWidget*>(PoolingTimeEdit),
                         static_cast<QWidget*>(UserNameEdit), static_cast<QWidget*>(PassWordEdit)})
        setBoxEnabled(box, true);
    ServerPropertiesNode = addRoot(monitor::ServerPropertiesCaption, monitor::PicServerProperties);
    AttachedDatabasesNode = addRoot(monitor::AttachedDatabasesCaption, monitor::PicAttachedDatabases);
    AttachedUsersNode = addRoot(monitor::AttachedUsersCaption, monitor::PicUsers);
    ServerUsersNode = addRoot(monitor::ServerUsersCaption, monitor::PicUsers);
    DisconnectBtn->setEnabled(false);
    StopBtn->setEnabled(false);
    StopBtn->setVisible(true);
    ResumeBtn->setVisible(false);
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
    return fb::DatabaseConnectionString(SelectedProtocol(), ServerName(), databasePath.toStdString());
}

actions::ActionContext TVigiloFrm::actionContext()
{
    return actions::ActionContext{this, this, SelectedProtocol(), ServerName(), ServiceLogin()};
}

void TVigiloFrm::setBoxEnabled(QWidget* box, bool enabled)
{
    box->setEnabled(enabled);
    // Disabled boxes show the button-face colour, enabled ones the window colour.
    QPalette pal = box->palette();
    const QPalette app = QApplication::palette(box);
    QColor colour = enabled ? app.color(QPalette::Active, QPalette::Base) : app.color(QPalette::Active, QPalette::Button);
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        pal.setColor(g, QPalette::Base, colour);
    box->setPalette(pal);
}

void TVigiloFrm::UpdateServerNameState()
{
    setBoxEnabled(ServerNameEdit, ProtocolCombo->currentIndex() != 0);
}

void TVigiloFrm::ProtocolComboChange()
{
    UpdateServerNameState();
}

void TVigiloFrm::setMonitorSource(std::function<std::unique_ptr<monitor::Source>()> factory)
{
    m_sourceFactory = std::move(factory);
}

void TVigiloFrm::ConnectBtnClick()
{
    // The attachment replaces nothing until it succeeded: a failure leaves the window as it was.
    fb::Service service = attachService();
    IBServerProperties = std::move(service);
    m_refreshStatus.connected(serverDisplayName(ProtocolCombo->currentText(), ServerNameEdit->currentText(),
                                                SelectedProtocol() == fb::TProtocol::Local),
                              UserNameEdit->text());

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

    PoolingTimer->setInterval(PoolingTimeEdit->text().toInt() * 1000);
    m_pollingWanted = true;
    applyPollingTimer();
}

void TVigiloFrm::FormDestroy()
{
    // Errors are shown; the program ends all the same.
    platform::guarded([this] { SaveServerHistory(ServerNameEdit); });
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
    actions::TreeViewDblClick(!ConnectBtn->isEnabled(), TreeView, ServerUsersNode, *this);
}

void TVigiloFrm::TreeViewContextPopup(const QPoint& pos)
{
    // The entry under the pointer, or the current one when the keyboard's menu key asked.
    QTreeWidgetItem* item = TreeView->itemAt(pos);
    if (!item)
        item = TreeView->currentItem();
    if (ConnectBtn->isEnabled() || !item || item->parent() != AttachedDatabasesNode
        || nodePicture(item) != monitor::PicDatabase)
        return;
    const QRect place = TreeView->visualItemRect(item);
    const QPoint at = TreeView->itemAt(pos) == item ? pos : place.bottomLeft();
    actions::ShowDatabaseMenu([this] { return actionContext(); }, item->text(0),
                              TreeView->viewport()->mapToGlobal(at), this);
}

void TVigiloFrm::ShowMetadata(QTreeWidgetItem* categoryNode, fb::MetadataKind kind, const QString& objectName,
                              const QString& textToAppend)
{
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
    addNodes(ServerUsersNode, users::LoadServerUsers(actionContext(), srvUsers));
}

void TVigiloFrm::EditServerUser(QTreeWidgetItem* node)
{
    if (users::EditServerUser(actionContext(), srvUsers, node->text(0)))
        LoadServerUsers();
}

void TVigiloFrm::DisconnectBtnClick()
{
    m_pollingWanted = false;
    applyPollingTimer();
    IBServerProperties.detach();   // one the server dropped goes without an error
    m_refreshStatus.disconnected();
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

void TVigiloFrm::StopBtnClick()
{
    m_pollingWanted = false;
    applyPollingTimer();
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
    refreshFromServer();
    PoolingTimer->setInterval(PoolingTimeEdit->text().toInt() * 1000);
    m_pollingWanted = true;
    applyPollingTimer();
}

void TVigiloFrm::PoolingTimerTimer()
{
    // Ticks that fall due while a refresh runs or its error is on the screen are skipped,
    // as are those while an action waits for the server (the window paints meanwhile).
    if (RefreshInProgress || m_refreshErrorShowing || platform::waitingForBackgroundWork())
        return;
    refreshFromServer();
}

fb::Service TVigiloFrm::attachService()
{
    platform::BusyCursor busy;   // up to the connect timeout
    const fb::TProtocol protocol = SelectedProtocol();
    const std::string server = ServerName();
    const fb::Login login = ServiceLogin();
    return platform::inBackground([&] { return fb::Service::attach(protocol, server, login); });
}

bool TVigiloFrm::refreshFromServer()
{
    QElapsedTimer clock;
    clock.start();
    try {
        // The server dropped the attachment (restarted, or the network went away): the
        // same settings attach again, and the tree is rebuilt once the server answers.
        if (!IBServerProperties.isAttached())
            IBServerProperties = attachService();
        RefreshMonitorTree();
    } catch (const std::exception& e) {
        const bool show = m_refreshStatus.failed(QDateTime::currentDateTime(), QString::fromUtf8(e.what()),
                                                 !IBServerProperties.isAttached());
        showRefreshStatus();
        if (show) {
            m_refreshErrorShowing = true;
            platform::showError(e);
            m_refreshErrorShowing = false;
        }
        return false;
    }
    m_refreshStatus.refreshed(QDateTime::currentDateTime(), clock.elapsed());
    showRefreshStatus();
    return true;
}

void TVigiloFrm::showRefreshStatus()
{
    StatusLine->setFullText(m_refreshStatus.text(QLocale()));
}

void TVigiloFrm::beginPollingPause()
{
    ++m_pollingPauses;
    applyPollingTimer();
}

void TVigiloFrm::endPollingPause()
{
    if (m_pollingPauses > 0)
        --m_pollingPauses;
    applyPollingTimer();
}

void TVigiloFrm::applyPollingTimer()
{
    bool run = m_pollingWanted && m_pollingPauses == 0;
    if (run && !PoolingTimer->isActive())
        PoolingTimer->start();
    else if (!run && PoolingTimer->isActive())
        PoolingTimer->stop();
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
        addNodes(item, n.children);
        items << item;
    }
    parent->addChildren(items);
}

void TVigiloFrm::RefreshMonitorTree()
{
    platform::BusyCursor busy;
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

    std::unique_ptr<monitor::Source> source;
    if (m_sourceFactory)
        source = m_sourceFactory();
    else
        source = std::make_unique<monitor::LiveSource>(IBServerProperties, SelectedProtocol(), ServerName(),
                                                       ServiceLogin());
    // The server is asked on threads of its own while the window paints its last tree;
    // the service attachment is theirs until the answer is in.
    const QLocale locale;
    std::optional<monitor::Content> content;
    std::exception_ptr failure;
    try {
        content = platform::inBackground([&] { return monitor::build(*source, locale); });
    } catch (...) {
        failure = std::current_exception();
    }

    // The tree is rebuilt in one update; a failed refresh leaves the roots empty.
    TreeView->setUpdatesEnabled(false);
    for (QTreeWidgetItem* root : {ServerPropertiesNode, AttachedDatabasesNode, AttachedUsersNode, ServerUsersNode}) {
        root->setExpanded(false);
        qDeleteAll(root->takeChildren());
    }
    if (failure)
        std::rethrow_exception(failure);
    addNodes(ServerPropertiesNode, content->serverProperties);
    addNodes(AttachedDatabasesNode, content->attachedDatabases);
    addNodes(AttachedUsersNode, content->attachedUsers);
}

void TVigiloFrm::ExitItemClick()
{
    close();
}

void TVigiloFrm::AboutItemClick()
{
    ShowAbout(false, this);
}
