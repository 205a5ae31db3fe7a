/*
 * Builds the record filter's widgets and keeps them in step with FilterViewController. Ticks and
 * date choices go to the controller, which calls filterUpdated back; the view then redraws its
 * ticks and date title and tells its owner. Each list row carries its index into the controller's
 * vectors under kRowIndexRole, and m_refreshing mutes itemChanged while the view sets check states
 * itself. ReloadData notifications from any thread end up in reloadData on the widget's thread.
 * CalendarPopup collects a day range and emits closed once when hidden; FilterView then passes the
 * range to the controller and deletes the popup later.
 */
#include "FilterView.h"

#include "gui/records/CategoryEditor.h"
#include "platform/Clock.h"
#include "platform/Locale.h"
#include "platform/NotificationCenter.h"
#include "store/VTDataManager.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTextCharFormat>
#include <QThread>
#include <QVBoxLayout>

namespace vantrel {

namespace {

// Holds, on each list row, the index into the controller's recordTypes or categories, so a tick
// maps back to the right model object.
constexpr int kRowIndexRole = Qt::UserRole + 1;

// The day comes from the app's Locale components, not from Qt's own time zone handling.
QDate qDateOf(Date d) {
    const auto c = Locale::instance().components(d);
    return QDate(c.year, c.month, c.day);
}

// The result is empty when Locale cannot form the date; calendarClosed then leaves the selection
// as it was.
std::optional<Date> midnightOf(QDate day) {
    return Locale::instance().dateFromComponents(day.year(), day.month(), day.day());
}

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

} // namespace

FilterView::FilterView(DataManagerSource source, QWidget* parent)
    : QWidget(parent)
    , m_controller(source)
    , m_editCategories([this, source] { CategoryEditor::showModalPanel(source, window()); }) {
    setObjectName("FilterView");
    // The delegate is set before viewDidLoad runs, so any filterUpdated callback from it reaches
    // this view.
    m_controller.setDelegate(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);

    // Builds a titled group holding a list and its All/None buttons and stores the widgets through
    // the reference parameters. It returns the group's layout so the categories group can take one
    // more button.
    auto listBox = [&](const char* title, QListWidget*& list, QPushButton*& all, QPushButton*& none) {
        auto* box = new QGroupBox(tr(title), this);
        auto* boxLayout = new QVBoxLayout(box);
        list = new QListWidget(box);
        list->setUniformItemSizes(true);
        boxLayout->addWidget(list);
        auto* buttons = new QHBoxLayout;
        all = new QPushButton(tr("All"), box);
        none = new QPushButton(tr("None"), box);
        buttons->addWidget(all);
        buttons->addWidget(none);
        buttons->addStretch();
        boxLayout->addLayout(buttons);
        layout->addWidget(box);
        return boxLayout;
    };

    listBox("Record Types", m_typeList, m_typesAll, m_typesNone);
    m_typeList->setObjectName("filterTypes");

    m_dateChooser = new QComboBox(this);
    m_dateChooser->setObjectName("filterDates");
    // Row 0 is the title, then come the presets, then "Choose Dates…". dateChosen compares the
    // activated row with kChooseDatesPosition and passes other rows to setDates, so this order
    // must match the controller's.
    m_dateChooser->addItem(qs(m_controller.dateChooserTitle()));
    for (const auto& range : FilterViewController::dateRanges())
        m_dateChooser->addItem(qs(range));
    m_dateChooser->addItem(tr("Choose Dates…"));
    layout->addWidget(m_dateChooser);

    auto* catLayout = listBox("Categories", m_categoryList, m_catsAll, m_catsNone);
    m_categoryList->setObjectName("filterCategories");
    m_editCats = new QPushButton(tr("Edit Categories…"), this);
    catLayout->addWidget(m_editCats);

    m_showAll = new QPushButton(tr("Show All"), this);
    layout->addWidget(m_showAll);

    using LB = FilterViewController::ListButton;
    connect(m_typesAll, &QPushButton::clicked, this, [this] { m_controller.showAll(LB::Types); });
    connect(m_typesNone, &QPushButton::clicked, this, [this] { m_controller.showNone(LB::Types); });
    connect(m_catsAll, &QPushButton::clicked, this, [this] { m_controller.showAll(LB::Categories); });
    connect(m_catsNone, &QPushButton::clicked, this, [this] { m_controller.showNone(LB::Categories); });
    connect(m_showAll, &QPushButton::clicked, this, [this] { m_controller.showAll(LB::Everything); });
    // activated fires only on a user choice, not on the setCurrentIndex in refreshDateTitle, so
    // resetting the title causes no second choice.
    connect(m_dateChooser, &QComboBox::activated, this, &FilterView::dateChosen);
    connect(m_typeList, &QListWidget::itemChanged, this, &FilterView::itemTicked);
    connect(m_categoryList, &QListWidget::itemChanged, this, &FilterView::itemTicked);
    connect(m_editCats, &QPushButton::clicked, this, &FilterView::editCategories);

    // The controller loads first, so fillLists builds the rows from the loaded types and
    // categories.
    m_controller.viewDidLoad();
    fillLists();

    // Posted from any thread (the end of a sync runs on its worker): the widgets change on ours.
    m_reloadObserver = NotificationCenter::instance().addObserver(
        kReloadDataNotification, [this](const std::string&, const std::any&) {
            // Widgets may only be touched on their own thread. From any other thread the reload is
            // queued to this object's thread.
            if (QThread::currentThread() == thread())
                reloadData();
            else
                QMetaObject::invokeMethod(this, &FilterView::reloadData, Qt::QueuedConnection);
        });
}

// The observer goes first so that a late ReloadData cannot reach a view being torn down. Clearing
// the delegate stops the controller calling back into it.
FilterView::~FilterView() {
    NotificationCenter::instance().removeObserver(m_reloadObserver);
    m_controller.setDelegate(nullptr);
    // An open popup goes quietly: its closing must not reach a filter that is going.
    if (m_calendar) {
        m_calendar->disconnect(this);
        delete m_calendar;
    }
}

void FilterView::fillLists() {
    // Adding rows and setting their flags can emit itemChanged. The flag keeps itemTicked from
    // taking those as user ticks.
    m_refreshing = true;
    m_typeList->clear();
    for (std::size_t i = 0; i < m_controller.recordTypes().size(); ++i) {
        auto* item = new QListWidgetItem(qs(m_controller.recordTypes()[i]->typeString()), m_typeList);
        item->setData(kRowIndexRole, static_cast<int>(i));
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
    }
    m_categoryList->clear();
    for (std::size_t i = 0; i < m_controller.categories().size(); ++i) {
        auto* item = new QListWidgetItem(qs(m_controller.categories()[i]->catName()), m_categoryList);
        item->setData(kRowIndexRole, static_cast<int>(i));
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
    }
    m_refreshing = false;
    // Check states are set in a separate pass, and refreshTicks does its own muting.
    refreshTicks();
    refreshDateTitle();
}

void FilterView::refreshTicks() {
    m_refreshing = true;
    for (int i = 0; i < m_typeList->count(); ++i) {
        // The row's stored index is used, not its position in the list widget.
        const auto row = static_cast<std::size_t>(m_typeList->item(i)->data(kRowIndexRole).toInt());
        m_typeList->item(i)->setCheckState(m_controller.recordTypes()[row]->selected() ? Qt::Checked
                                                                                       : Qt::Unchecked);
    }
    for (int i = 0; i < m_categoryList->count(); ++i) {
        const auto row = static_cast<std::size_t>(m_categoryList->item(i)->data(kRowIndexRole).toInt());
        // A category row whose index is no longer in the controller's list keeps its old tick.
        if (row >= m_controller.categories().size()) continue;
        m_categoryList->item(i)->setCheckState(m_controller.categories()[row]->selected() ? Qt::Checked
                                                                                          : Qt::Unchecked);
    }
    m_refreshing = false;
}

void FilterView::refreshDateTitle() {
    // The first row is the chooser's title: it shows the range in force and stays the current entry.
    m_dateChooser->setItemText(0, qs(m_controller.dateChooserTitle()));
    m_dateChooser->setCurrentIndex(0);
}

// Called by the controller after the filter changes. The widgets are brought up to date before the
// owner is told, first through the delegate and then through the signal.
void FilterView::filterUpdated(const std::optional<std::string>& filterSQL) {
    refreshTicks();
    refreshDateTitle();
    if (m_delegate) m_delegate->filterUpdated(filterSQL);
    emit filterChanged();
}

void FilterView::itemTicked(QListWidgetItem* item) {
    // Check states set by the view itself are not user choices.
    if (m_refreshing || item == nullptr) return;
    const auto row = static_cast<std::size_t>(item->data(kRowIndexRole).toInt());
    const bool on = item->checkState() == Qt::Checked;
    if (item->listWidget() == m_typeList) {
        if (row >= m_controller.recordTypes().size()) return;
        // Only the model object's selection changes here; handleCheckboxChange then lets the
        // controller act on it and call filterUpdated back.
        on ? m_controller.recordTypes()[row]->select() : m_controller.recordTypes()[row]->deselect();
    } else {
        if (row >= m_controller.categories().size()) return;
        on ? m_controller.categories()[row]->select() : m_controller.categories()[row]->deselect();
    }
    m_controller.handleCheckboxChange();
}

void FilterView::dateChosen(int position) {
    // The title is restored first, so the chooser does not keep showing "Choose Dates…" while the
    // calendar is open.
    if (position == FilterViewController::kChooseDatesPosition) {
        refreshDateTitle();
        openCalendar();
        return;
    }
    // The combo's row is passed unchanged: row 1 is the first preset, because row 0 is the title.
    m_controller.setDates(position);
    refreshDateTitle();
}

void FilterView::openCalendar() {
    // Choosing again while the popup is open closes it. Closing hides it, hideEvent emits closed,
    // and calendarClosed applies the range.
    if (m_calendar) {
        m_calendar->close();
        return;
    }
    // The controller is told the calendar is open; calendarClosed closes it again only if
    // calendarOpen() still says so.
    m_controller.toggleCalendar();
    m_calendar = new CalendarPopup(qDateOf(Clock::instance().now()), this);
    connect(m_calendar, &CalendarPopup::closed, this, &FilterView::calendarClosed);
    // The popup is a Qt::Popup top-level window, so it is placed in global coordinates just under
    // the chooser.
    m_calendar->move(m_dateChooser->mapToGlobal(QPoint(0, m_dateChooser->height())));
    m_calendar->show();
    m_calendar->calendar()->setFocus();
}

void FilterView::calendarClosed() {
    // m_calendar is cleared before the controller is called, so any close that follows finds no
    // popup, and openCalendar then makes a fresh one.
    CalendarPopup* popup = m_calendar;
    if (popup == nullptr) return;
    m_calendar = nullptr;
    const auto first = midnightOf(popup->firstDay());
    const auto last = midnightOf(popup->lastDay());
    // A range goes to the controller only when both days convert to midnights; otherwise the
    // selection stays as it was.
    if (first && last) m_controller.setCalendarSelection(*first, last->secondsSince(*first));
    if (m_controller.calendarOpen()) m_controller.closeCalendarWindow();
    refreshDateTitle();
    // This runs inside the popup's closed signal, emitted from its hideEvent, so the popup is
    // deleted from the event loop rather than under its own running code.
    popup->deleteLater();
}

void FilterView::reloadData() {
    // Closing an open popup first runs calendarClosed, which hands its range to the controller
    // before the reload.
    if (m_calendar) m_calendar->close();
    m_controller.reloadData();
    if (!m_controller.dataManager()) {
        // No file open: nothing to choose from, and the owner empties itself.
        m_refreshing = true;
        // Only the category rows are removed; the type rows stay as they were.
        m_categoryList->clear();
        m_refreshing = false;
        if (m_delegate) m_delegate->filterUpdated(std::nullopt);
        emit filterChanged();
        return;
    }
    // The categories may have changed: the rows are rebuilt (reloadData has already told the owner).
    fillLists();
}

void FilterView::focusFilter() {
    // ShortcutFocusReason tells Qt the focus came from a shortcut, as with Ctrl+F in the record
    // list.
    m_typeList->setFocus(Qt::ShortcutFocusReason);
}

void FilterView::editCategories() {
    // An empty action makes the button do nothing.
    if (m_editCategories) m_editCategories();
}

// --- CalendarPopup ------------------------------------------------------------------------------------

CalendarPopup::CalendarPopup(QDate today, QWidget* parent)
    : QFrame(parent, Qt::Popup)
    , m_first(today)
    , m_last(today) {
    setObjectName("filterCalendar");
    setFrameShape(QFrame::StyledPanel);
    // Closing only hides the popup. FilterView deletes it itself, with deleteLater in
    // calendarClosed or directly in its destructor, so its days can still be read after it closes.
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(this);
    m_calendar = new QCalendarWidget(this);
    m_calendar->setSelectedDate(today);
    layout->addWidget(m_calendar);
    auto* hint = new QLabel(tr("Click a day, then another to choose a range."), this);
    layout->addWidget(hint);
    m_done = new QPushButton(tr("Done"), this);
    layout->addWidget(m_done, 0, Qt::AlignRight);
    connect(m_calendar, &QCalendarWidget::clicked, this, [this](QDate day) {
        // Shift held at the moment of the click makes it extend the range.
        pick(day, QGuiApplication::keyboardModifiers().testFlag(Qt::ShiftModifier));
    });
    // activated (a double-click or Enter on a day) ends the choice as Done does.
    connect(m_calendar, &QCalendarWidget::activated, this, [this](QDate) { close(); });
    connect(m_done, &QPushButton::clicked, this, [this] { close(); });
    // The starting day, today, is marked as a one-day range.
    markRange();
}

void CalendarPopup::pick(QDate day, bool extend) {
    if (!day.isValid()) return;
    // Example: a click on the 5th gives 5–5 and starts a range; a click on the 2nd gives 2–5 and
    // ends it; a third click starts again at its own day.
    if (extend || m_rangeStarted) {
        // The anchor is m_first, so a shift-click measures from the range's first day: with 2–5, a
        // shift-click on the 9th gives 2–9 and one on the 1st gives 1–2.
        const QDate anchor = m_first;
        m_first = std::min(anchor, day);
        m_last = std::max(anchor, day);
        m_rangeStarted = false;
    } else {
        m_first = m_last = day;
        m_rangeStarted = true;
    }
    markRange();
}

void CalendarPopup::markRange() {
    // A null QDate clears the formats of every day, so days outside the new range lose their
    // highlight.
    m_calendar->setDateTextFormat(QDate(), QTextCharFormat());
    QTextCharFormat inRange;
    inRange.setBackground(palette().highlight());
    inRange.setForeground(palette().highlightedText());
    // The isValid test stops the loop if adding days runs past the calendar's valid dates.
    for (QDate d = m_first; d.isValid() && d <= m_last; d = d.addDays(1))
        m_calendar->setDateTextFormat(d, inRange);
}

void CalendarPopup::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    // Losing the focus, Escape, Done or a click outside all end the choice, once.
    if (m_closedOnce) return;
    // The flag is never reset, so closed is emitted at most once for the popup's whole life.
    m_closedOnce = true;
    emit closed();
}

} // namespace vantrel
