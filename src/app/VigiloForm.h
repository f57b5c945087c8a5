#pragma once

#include "monitor/MonitorTree.h"
#include "actions/ActionContext.h"
#include "actions/NodeDispatch.h"
#include "app/RefreshStatus.h"
#include "app/UpDown.h"
#include "fb/Client.h"
#include "fb/Protocol.h"
#include "fb/Service.h"
#include "platform/ErrorDisplay.h"
#include "session/Session.h"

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

// The main window: connection panel, buttons, the monitor tree and the menu. The connection
// itself, with its polling, is the session below it (session::Session): the window opens and
// ends it, observes it and starts the node actions in it.
class TVigiloFrm : public QMainWindow, public actions::NodeActions {
    Q_OBJECT
public:
    explicit TVigiloFrm(QWidget* parent = nullptr);
    ~TVigiloFrm() override;

    // The connection to the server from Connect to Disconnect, and the polling.
    session::Session& session() { return m_session; }
    const session::Session& session() const { return m_session; }

    // The window's parts, for the tests and the pictures.
    QComboBox* protocolCombo() const { return ProtocolCombo; }
    QComboBox* serverNameEdit() const { return ServerNameEdit; }
    QLineEdit* poolingTimeEdit() const { return PoolingTimeEdit; }
    TUpDown* poolingTimeUpDown() const { return PoolingTimeUpDown; }
    QLineEdit* userNameEdit() const { return UserNameEdit; }
    QLineEdit* passWordEdit() const { return PassWordEdit; }
    QPushButton* connectBtn() const { return ConnectBtn; }
    QPushButton* disconnectBtn() const { return DisconnectBtn; }
    QPushButton* stopBtn() const { return StopBtn; }
    QPushButton* resumeBtn() const { return ResumeBtn; }
    QTreeWidget* treeView() const { return TreeView; }
    ElidingLabel* statusLine() const { return StatusLine; }
    QAction* keepTreeStateItem() const { return KeepTreeStateItem; }
    QMenu* toolsMenu() const { return ToolsMenu; }
    QAction* konfigurierenItem() const { return Konfigurieren; }
    QAction* aboutItem() const { return AboutItem; }
    // The four roots of the monitor tree.
    QTreeWidgetItem* serverPropertiesNode() const { return ServerPropertiesNode; }
    QTreeWidgetItem* attachedDatabasesNode() const { return AttachedDatabasesNode; }
    QTreeWidgetItem* attachedUsersNode() const { return AttachedUsersNode; }
    QTreeWidgetItem* serverUsersNode() const { return ServerUsersNode; }
    // The Tools menu's own entries, before the configured tools.
    int fixedToolsItemCount() const { return FixedToolsItemCount; }
    bool refreshInProgress() const { return RefreshInProgress; }

    // The connection panel's settings, read from its controls at the moment of use.
    fb::TProtocol SelectedProtocol() const;
    fb::Login ServiceLogin() const;
    std::string ServerName() const;
    std::string DatabaseConnectionString(const QString& databasePath) const;
    // What a node action takes from the window when it starts: the session's connection
    // while connected (the panel's otherwise), its polling, and the session itself.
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

    // Where RefreshMonitorTree reads the server; tests may put in their own.
    void setMonitorSource(std::function<std::unique_ptr<monitor::Source>()> factory);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void FormDestroy();
    void buildLayout();
    void setBoxEnabled(QWidget* box, bool enabled);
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
    // Connect: a session with the panel's values on the attached service manager.
    session::Connection panelConnection() const;
    // Ends the session: its windows end their work, the attachments end off the window's thread.
    void endSession();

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

    QTreeWidgetItem* ServerPropertiesNode;
    QTreeWidgetItem* AttachedDatabasesNode;
    QTreeWidgetItem* AttachedUsersNode;
    QTreeWidgetItem* ServerUsersNode;

    int FixedToolsItemCount = 0;
    bool RefreshInProgress = false;

    session::Session m_session;
    RefreshStatus m_refreshStatus;
    // The refreshes' errors and notices: the error display's box that does not wait for OK,
    // so that the ticks go on under it; the refresh that ends well without a notice closes it.
    platform::ErrorNotice m_refreshProblem{this};
    std::function<std::unique_ptr<monitor::Source>()> m_sourceFactory;
};

// The picture index a tree entry carries.
int nodePicture(const QTreeWidgetItem* item);
