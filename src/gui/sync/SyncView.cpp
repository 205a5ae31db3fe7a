/*
 * Builds the sync page around a DataTransferViewController it owns and keeps the widgets and the
 * controller in step in both directions. Changes to the checkboxes, mode buttons, device selection
 * and the sync button go straight to the controller. The controller reports back through a
 * status-line handler, which refills the log, and a control-state handler, which sets the enabled
 * states and button title. A timer polls the controller's device list and rebuilds the list widget
 * only when names or reachability change; device browsing starts on the first show. Destruction
 * cancels a running sync, turns the event loop until the worker ends, and then clears both
 * handlers.
 */
#include "SyncView.h"

#include "platform/CurlHttpClient.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace vantrel {

namespace {

// How often the found devices are polled: every 250 ms, four times a second.
constexpr int kDeviceRefreshMs = 250;

} // namespace

SyncView::SyncView(vantrel::DataManagerSource source, QWidget* parent)
    : SyncView(std::move(source), std::make_shared<CurlHttpClient>(), parent) {}

SyncView::SyncView(vantrel::DataManagerSource source, std::shared_ptr<HttpClient> http, QWidget* parent)
    : QWidget(parent)
    , m_controller(std::make_unique<DataTransferViewController>(
          std::move(source), DataTransferViewController::mergeModes(), std::move(http))) {
    m_devices = new QListWidget;
    m_devices->setObjectName("devicesFound");
    m_devices->setSelectionMode(QAbstractItemView::SingleSelection);
    m_browserState = new QLabel;
    m_browserState->setWordWrap(true);

    // Both include boxes start checked. No toggled signal reaches the controller for these initial
    // states, because the connections are made further down.
    m_includeRecords = new QCheckBox("Include records and categories");
    m_includeRecords->setChecked(true);
    m_includeFoods = new QCheckBox("Include food database");
    m_includeFoods->setChecked(true);

    m_modes = new QButtonGroup(this);
    const char* const modeTitles[] = {"Merge computer and handheld", "Computer overwrites handheld",
                                      "Handheld overwrites computer"};
    auto* modeBox = new QGroupBox("Sync mode");
    auto* modeLayout = new QVBoxLayout(modeBox);
    // Rows 0 to 2 become the button ids, in the order of modeTitles, and those ids are what
    // setSyncMode receives.
    for (int row = 0; row < 3; ++row) {
        auto* button = new QRadioButton(modeTitles[row]);
        m_modes->addButton(button, row);
        modeLayout->addWidget(button);
    }
    // Merge is checked through its id, so kMerge has to be one of the rows 0 to 2.
    m_modes->button(DataTransferViewController::kMerge)->setChecked(true);

    m_status = new QPlainTextEdit;
    m_status->setObjectName("statusLog");
    m_status->setReadOnly(true);
    m_syncButton = new QPushButton("Sync Now");
    m_syncButton->setObjectName("syncButton");
    m_progress = new QProgressBar;
    m_progress->setTextVisible(false);
    m_progress->setMaximumWidth(160);

    auto* left = new QVBoxLayout;
    left->addWidget(new QLabel("Devices Found"));
    left->addWidget(m_devices, 1);
    left->addWidget(m_browserState);
    left->addWidget(m_includeRecords);
    left->addWidget(m_includeFoods);
    left->addWidget(modeBox);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(m_progress);
    buttonRow->addStretch(1);
    buttonRow->addWidget(m_syncButton);
    auto* right = new QVBoxLayout;
    right->addWidget(new QLabel("Status"));
    right->addWidget(m_status, 1);
    right->addLayout(buttonRow);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addLayout(right, 2);

    // The lambdas capture c by reference, which relies on the controller staying in m_controller
    // for the whole life of the view.
    DataTransferViewController& c = *m_controller;
    // The line passed to the handler is ignored; the whole log is reread from statusText on each
    // report.
    c.setStatusLineHandler([this](const std::string&) { showStatus(); });
    c.setControlStateHandler([this] { applyControlState(); });
    connect(m_includeRecords, &QCheckBox::toggled, this, [&c](bool on) { c.setIncludeRecords(on); });
    connect(m_includeFoods, &QCheckBox::toggled, this, [&c](bool on) { c.setIncludeFoods(on); });
    connect(m_modes, &QButtonGroup::idClicked, this, [&c](int row) { c.setSyncMode(row); });
    // Single selection gives at most one row here; the controller receives row indexes into its
    // devices().
    connect(m_devices, &QListWidget::itemSelectionChanged, this, [this] {
        std::vector<std::size_t> rows;
        for (const QModelIndex& index : m_devices->selectionModel()->selectedRows())
            rows.push_back(static_cast<std::size_t>(index.row()));
        m_controller->setSelectedDevices(std::move(rows));
    });
    connect(m_syncButton, &QPushButton::clicked, this, [this] {
        m_controller->syncButtonClicked();
        // The new control state is applied at once, without waiting for the controller to report
        // it, so the button title changes as soon as it is clicked.
        applyControlState();
    });
    m_deviceTimer = new QTimer(this);
    connect(m_deviceTimer, &QTimer::timeout, this, &SyncView::refreshDevices);
    // The timer starts in the constructor, so the list is polled even before browsing begins on
    // the first show.
    m_deviceTimer->start(kDeviceRefreshMs);
    applyControlState();
}

SyncView::~SyncView() {
    // Stopping the timer first keeps refreshDevices from running inside the processEvents loop
    // below.
    m_deviceTimer->stop();
    // The worker hands its status lines to this thread and waits for them: keep the event loop turning
    // until it has seen the cancel and ended, instead of blocking on it.
    if (m_controller->syncStatus() == DataTransferViewController::kSyncing) m_controller->syncButtonClicked();
    // Each round waits briefly for the sync, then runs queued events other than user input, so the
    // worker's status lines can be delivered and the worker can finish.
    while (!m_controller->waitForSync(0.02))
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // The handlers are cleared only after the worker has ended, so no later report can reach
    // widgets that are being destroyed.
    m_controller->setStatusLineHandler({});
    m_controller->setControlStateHandler({});
}

QRadioButton* SyncView::modeButton(int row) const {
    return qobject_cast<QRadioButton*>(m_modes->button(row));
}

void SyncView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Browsing is started once, on the first show; later shows only repaint.
    if (m_browsingStarted) return;
    m_browsingStarted = true;
    m_controller->awakeFromNib();
}

void SyncView::refreshDevices() {
    const auto& devices = m_controller->devices();
    // Compares row by row the name and whether the device has an address, which is stored under
    // UserRole. A change in the address alone, shown only in the tooltip, does not trigger a
    // rebuild.
    bool same = m_devices->count() == static_cast<int>(devices.size());
    for (int row = 0; same && row < m_devices->count(); ++row)
        same = m_devices->item(row)->text() ==
                   QString::fromStdString(devices[static_cast<std::size_t>(row)].name) &&
               m_devices->item(row)->data(Qt::UserRole).toBool() ==
                   !devices[static_cast<std::size_t>(row)].addresses.empty();
    if (!same) {
        // Rebuild, keeping the selection on the same handheld by name.
        const QList<QListWidgetItem*> chosen = m_devices->selectedItems();
        const QString selected = chosen.isEmpty() ? QString() : chosen.front()->text();
        // Blocking signals keeps clear() and the re-selection from firing itemSelectionChanged.
        // The controller instead gets the new rows in a single call below, which is empty when the
        // chosen handheld is gone.
        const QSignalBlocker block(m_devices);
        m_devices->clear();
        std::vector<std::size_t> rows;
        for (std::size_t row = 0; row < devices.size(); ++row) {
            const auto& device = devices[row];
            auto* item = new QListWidgetItem(QString::fromStdString(device.name));
            item->setData(Qt::UserRole, !device.addresses.empty());
            if (!device.addresses.empty())
                item->setToolTip(QString::fromStdString(device.addresses.front().host + ":" +
                                                        std::to_string(device.addresses.front().port)));
            m_devices->addItem(item);
            if (!selected.isEmpty() && item->text() == selected) {
                m_devices->setCurrentItem(item);
                item->setSelected(true);
                rows.push_back(row);
            }
        }
        m_controller->setSelectedDevices(std::move(rows));
    }
    // The browser error is refreshed on every tick, not only after a rebuild, and an empty error
    // clears the label.
    const std::string& error = m_controller->browserError();
    m_browserState->setText(error.empty() ? QString()
                                          : QString::fromStdString("Handhelds cannot be found: " + error));
}

void SyncView::applyControlState() {
    const auto state = m_controller->controlState();
    m_syncButton->setText(QString::fromStdString(state.buttonTitle));
    m_syncButton->setEnabled(state.buttonEnabled);
    m_includeRecords->setEnabled(state.optionsEnabled);
    m_includeFoods->setEnabled(state.optionsEnabled);
    for (QAbstractButton* button : m_modes->buttons())
        button->setEnabled(state.optionsEnabled);
    // The device list is enabled and disabled together with the options.
    m_devices->setEnabled(state.optionsEnabled);
    // A busy indicator while a sync runs; empty and still otherwise.
    m_progress->setRange(0, state.progressAnimating ? 0 : 1);
    m_progress->setValue(0);
}

void SyncView::showStatus() {
    m_status->setPlainText(QString::fromStdString(m_controller->statusText()));
    // Scrolls to the end after replacing the text, so the newest line stays in view.
    m_status->verticalScrollBar()->setValue(m_status->verticalScrollBar()->maximum());
}

} // namespace vantrel
