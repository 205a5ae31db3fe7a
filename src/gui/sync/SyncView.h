#pragma once

#include "app/DataManagerSource.h"
#include "app/DataTransferViewController.h"

#include <QWidget>
#include <memory>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTimer;

namespace vantrel {

class HttpClient;

// The sync view: the handhelds found on the network, what to include and which way to copy, the status
// log, and the button that starts or cancels a sync. The sync runs on the controller's worker thread;
// its status lines and control states reach the widgets through the main thread (QtMainThread).
class SyncView final : public QWidget {
    Q_OBJECT
public:
    explicit SyncView(vantrel::DataManagerSource source, QWidget* parent = nullptr);
    // With another HTTP client (tests).
    SyncView(vantrel::DataManagerSource source, std::shared_ptr<HttpClient> http, QWidget* parent = nullptr);
    ~SyncView() override;

    DataTransferViewController& controller() { return *m_controller; }

    QListWidget* deviceList() const { return m_devices; }
    QCheckBox* includeRecordsBox() const { return m_includeRecords; }
    QCheckBox* includeFoodsBox() const { return m_includeFoods; }
    QRadioButton* modeButton(int row) const;
    QPlainTextEdit* statusLog() const { return m_status; }
    QPushButton* syncButton() const { return m_syncButton; }
    QProgressBar* progress() const { return m_progress; }
    // Shows the devices the controller knows now (also run by a timer while the view lives).
    void refreshDevices();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void applyControlState();
    void showStatus();

    std::unique_ptr<DataTransferViewController> m_controller;
    QListWidget* m_devices = nullptr;
    QLabel* m_browserState = nullptr;
    QCheckBox* m_includeRecords = nullptr;
    QCheckBox* m_includeFoods = nullptr;
    QButtonGroup* m_modes = nullptr;
    QPlainTextEdit* m_status = nullptr;
    QPushButton* m_syncButton = nullptr;
    QProgressBar* m_progress = nullptr;
    QTimer* m_deviceTimer = nullptr;
    bool m_browsingStarted = false;
};

} // namespace vantrel
