#pragma once

#include "monitor/MonitorTree.h"
#include "actions/ActionContext.h"
#include "actions/NodeDispatch.h"
#include "monitor/PollingPause.h"
#include "app/RefreshStatus.h"
#include "app/UpDown.h"
#include "fb/Client.h"
#include "fb/Protocol.h"
#include "fb/SecurityService.h"
#include "fb/Service.h"
#include "platform/ErrorDisplay.h"

#include <QMainWindow>

#include <functional>
#include <memory>

class ElidingLabel;
class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

// The main window: connection panel, buttons, the monitor tree and the menu.
class TVigiloFrm : public QMainWindow, public PollingControl, public actions::NodeActions {
    Q_OBJECT
public:
    explicit TVigiloFrm(QWidget* parent = nullptr);
    ~TVigiloFrm() override;

    // Connection panel
    QFrame* ServerPanel;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QComboBox* ProtocolCombo;
    QLineEdit* PoolingTimeEdit;
    TUpDown* PoolingTimeUpDown;
    QComboBox* ServerNameEdit;
    QFrame* ConnectPanel;
    QLabel* Label4;
    QLabel* Label5;
    QLineEdit* UserNameEdit;
    QLineEdit* PassWordEdit;
    QPushButton* ConnectBtn;
    QPushButton* DisconnectBtn;
    QPushButton* StopBtn;
    QPushButton* ResumeBtn;
    QFrame* TreePanel;
    QTreeWidget* TreeView;
    ElidingLabel* StatusLine;    // under the tree: server and user, last refresh or error
    // Menu
    QAction* ExitItem;
    QMenu* ViewMenu;
    QAction* KeepTreeStateItem;   // check item: a refresh brings back expanded entries and selection
    QMenu* ToolsMenu;
    QAction* Konfigurieren;
    QAction* AboutItem;
    QTimer* PoolingTimer;

    // The four roots of the monitor tree.
    QTreeWidgetItem* ServerPropertiesNode;
    QTreeWidgetItem* AttachedDatabasesNode;
    QTreeWidgetItem* AttachedUsersNode;
    QTreeWidgetItem* ServerUsersNode;

    int FixedToolsItemCount = 0;
    bool RefreshInProgress = false;

    // The attachment to the server's service manager while connected.
    fb::Service IBServerProperties;
    // The server's security services; LoadServerUsers gives them the panel's connection,
    // the user dialogs use them as it left them.
    fb::SecurityService srvUsers;

    // The connection panel's settings, read from its controls at the moment of use, and
    // the login every attachment uses.
    fb::TProtocol SelectedProtocol() const;
    fb::Login ServiceLogin() const;
    std::string ServerName() const;
    std::string DatabaseConnectionString(const QString& databasePath) const;
    // What a node action takes from the window when it starts: the one place where the
    // connection panel's settings are read for the server.
    actions::ActionContext actionContext() const;

    void UpdateServerNameState();
    // Rebuilds the tree from the server, waiting off the window's thread; returns what the
    // refresh could not show and why (empty when it showed everything).
    QString RefreshMonitorTree();
    // A refresh's progress dialog appears only once it is this long: the status line says
    // "refreshing…" from the start.
    static constexpr int RefreshShowAfterMs = 2000;
    void FormShow();     // the start-up splash, before the window first shows

    // Handlers
    void ConnectBtnClick();
    void DisconnectBtnClick();
    void StopBtnClick();
    void ResumeBtnClick();
    void PoolingTimerTimer();
    void ProtocolComboChange();
    void ExitItemClick();
    void AboutItemClick();
    void ToolsMenuClick();       // the Tools menu is about to drop down
    void KonfigurierenClick();
    void KeepTreeStateItemClick();
    void TreeViewDblClick();     // also Enter on the selected entry
    // The context menu of a database entry (right mouse button, the menu key).
    void TreeViewContextPopup(const QPoint& pos);

    // The node actions the tree starts (actions::NodeActions).
    void ViewServerLog() override;
    void ShowMetadata(QTreeWidgetItem* categoryNode, fb::MetadataKind kind, const QString& objectName,
                      const QString& textToAppend) override;
    QString BuildTableSqlTemplates(QTreeWidgetItem* databaseNode, const QString& table) override;
    void ShowDatabaseStatistics(const QString& databaseName) override;
    void SweepDatabase(const QString& databaseName) override;
    void LoadTableNames(QTreeWidgetItem* tablesNode) override;
    void LoadServerUsers() override;
    void EditServerUser(QTreeWidgetItem* userNode) override;

    // PollingControl
    void beginPollingPause() override;
    void endPollingPause() override;

    // Where RefreshMonitorTree reads the server; tests may put in their own.
    void setMonitorSource(std::function<std::unique_ptr<monitor::Source>()> factory);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void FormDestroy();
    void buildLayout();
    void setBoxEnabled(QWidget* box, bool enabled);
    void applyPollingTimer();
    void addNodes(QTreeWidgetItem* parent, const QList<monitor::Node>& nodes);
    // Attaches the service manager with the panel's settings, off the window's thread.
    fb::Service attachService(int showAfterMs = 500);
    // How the status line and the waits name the server.
    QString serverCaption() const;
    // Shows the status line, and the message in the refresh's error box when `show`.
    void reportRefreshProblem(bool show, const QString& message);
    // A refresh for Connect, Resume and the ticks: attaches again first when the server
    // dropped the attachment, shows the error of a failure unless it continues an outage
    // that was already reported, and keeps the status line. True when the tree was rebuilt.
    bool refreshFromServer();
    void showRefreshStatus();
    QTreeWidgetItem* addRoot(const QString& caption, int picture);

    int m_pollingPauses = 0;
    bool m_pollingWanted = false;     // true in the Polling state once its timer may run
    RefreshStatus m_refreshStatus;
    // The refreshes' errors and notices: the error display's box that does not wait for OK,
    // so that the ticks go on under it; the refresh that ends well without a notice closes it.
    platform::ErrorNotice m_refreshProblem{this};
    std::function<std::unique_ptr<monitor::Source>()> m_sourceFactory;
};

// The picture index a tree entry carries.
int nodePicture(const QTreeWidgetItem* item);
