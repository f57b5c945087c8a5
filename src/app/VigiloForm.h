#pragma once

#include "app/MonitorTree.h"
#include "actions/ActionContext.h"
#include "actions/NodeDispatch.h"
#include "app/PollingPause.h"
#include "fb/Client.h"
#include "fb/Protocol.h"
#include "fb/Service.h"

#include <QMainWindow>

#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTimer;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

// Up/down buttons bound to a read-only number box: they change the number between a
// minimum and a maximum in steps, also while the box itself is disabled.
class TUpDown : public QWidget {
    Q_OBJECT
public:
    TUpDown(QLineEdit* associate, int minimum, int maximum, int position, QWidget* parent = nullptr);
    int position() const { return m_position; }
    void setPosition(int value);
    void stepUp() { setPosition(m_position + 1); }
    void stepDown() { setPosition(m_position - 1); }
    QToolButton* upButton() const { return m_up; }
    QToolButton* downButton() const { return m_down; }

private:
    QLineEdit* m_associate;
    QToolButton* m_up;
    QToolButton* m_down;
    int m_min, m_max, m_position;
};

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
    // Menu
    QAction* ExitItem;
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

    // The connection panel's settings, read from its controls at the moment of use, and
    // the login every attachment uses.
    fb::TProtocol SelectedProtocol() const;
    fb::Login ServiceLogin() const;
    std::string ServerName() const;
    std::string DatabaseConnectionString(const QString& databasePath) const;
    // What a node action takes from the window when it starts.
    actions::ActionContext actionContext();

    void UpdateServerNameState();
    void RefreshMonitorTree();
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
    void TreeViewDblClick();     // also Enter on the selected entry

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

private:
    void FormCreate();
    void FormDestroy();
    void buildLayout();
    void setBoxEnabled(QWidget* box, bool enabled);
    void applyPollingTimer();
    void addNodes(QTreeWidgetItem* parent, const QList<monitor::Node>& nodes);
    QTreeWidgetItem* addRoot(const QString& caption, int picture);

    int m_pollingPauses = 0;
    bool m_pollingWanted = false;     // true in the Polling state once its timer may run
    bool m_tickErrorShowing = false;
    std::function<std::unique_ptr<monitor::Source>()> m_sourceFactory;
};

// The picture index a tree entry carries.
int nodePicture(const QTreeWidgetItem* item);
