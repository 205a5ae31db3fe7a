#pragma once

#include "app/DataManagerSource.h"
#include "app/FilterViewController.h"

#include <QDate>
#include <QFrame>
#include <QWidget>
#include <functional>

class QCalendarWidget;
class QComboBox;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace vantrel {

class CalendarPopup;

// The record filter's widgets over FilterViewController: record type ticks, the date chooser with its
// presets and calendar popup, category ticks, the all/none buttons, show-all and the category editor.
//
// The owner (record list, report view) reads filterSQL()/filterDesc() when told of a change, either by
// the filterChanged() signal or through a FilterViewControllerDelegate set with setDelegate(). The view
// observes ReloadData itself: on it the filter resets to everything and tells the owner; with no file
// open it tells the owner too, with no condition, so that the owner can empty itself.
class FilterView : public QWidget, private FilterViewControllerDelegate {
    Q_OBJECT
public:
    explicit FilterView(DataManagerSource source, QWidget* parent = nullptr);
    ~FilterView() override;

    FilterViewController& controller() { return m_controller; }
    const std::optional<std::string>& filterSQL() const { return m_controller.filterSQL(); }
    const std::string& filterDesc() const { return m_controller.filterDesc(); }
    void setDelegate(FilterViewControllerDelegate* delegate) { m_delegate = delegate; }
    // What the "Edit Categories…" button runs (by default the category editor, which posts ReloadData).
    void setEditCategoriesAction(std::function<void()> action) { m_editCategories = std::move(action); }

    // Fetches the data manager again and resets the filter to everything (also run on ReloadData).
    void reloadData();
    // Takes the focus to the filter's first list (the record list's Ctrl+F).
    void focusFilter();

    // The widgets, for the owner's layout and for tests.
    QListWidget* typeList() const { return m_typeList; }
    QListWidget* categoryList() const { return m_categoryList; }
    QComboBox* dateChooser() const { return m_dateChooser; }
    QPushButton* showAllButton() const { return m_showAll; }
    QPushButton* editCategoriesButton() const { return m_editCats; }
    QPushButton* typesAllButton() const { return m_typesAll; }
    QPushButton* typesNoneButton() const { return m_typesNone; }
    QPushButton* categoriesAllButton() const { return m_catsAll; }
    QPushButton* categoriesNoneButton() const { return m_catsNone; }
    // The open calendar popup, or null.
    CalendarPopup* calendarPopup() const { return m_calendar; }

signals:
    void filterChanged();

private:
    void filterUpdated(const std::optional<std::string>& filterSQL) override;
    void fillLists();
    void refreshTicks();
    void refreshDateTitle();
    void dateChosen(int position);
    void itemTicked(QListWidgetItem* item);
    void openCalendar();
    void calendarClosed();
    void editCategories();

    FilterViewController m_controller;
    std::function<void()> m_editCategories;
    FilterViewControllerDelegate* m_delegate = nullptr;
    int m_reloadObserver = 0;
    bool m_refreshing = false;

    QListWidget* m_typeList = nullptr;
    QListWidget* m_categoryList = nullptr;
    QComboBox* m_dateChooser = nullptr;
    QPushButton* m_typesAll = nullptr;
    QPushButton* m_typesNone = nullptr;
    QPushButton* m_catsAll = nullptr;
    QPushButton* m_catsNone = nullptr;
    QPushButton* m_showAll = nullptr;
    QPushButton* m_editCats = nullptr;
    CalendarPopup* m_calendar = nullptr;
};

// The calendar popup of the date chooser: a click picks a day, a shift-click (or a second click while
// the first day is picked) stretches the range to another day. Closing it in any way (Done, Escape,
// a click outside) ends the choice.
class CalendarPopup : public QFrame {
    Q_OBJECT
public:
    explicit CalendarPopup(QDate today, QWidget* parent = nullptr);
    QCalendarWidget* calendar() const { return m_calendar; }
    QPushButton* doneButton() const { return m_done; }
    QDate firstDay() const { return m_first; }
    QDate lastDay() const { return m_last; }
    // Picks a day as a click would (extend: as a shift-click would).
    void pick(QDate day, bool extend);

signals:
    void closed();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void markRange();

    QCalendarWidget* m_calendar = nullptr;
    QPushButton* m_done = nullptr;
    QDate m_first;
    QDate m_last;
    bool m_rangeStarted = false;
    bool m_closedOnce = false;
};

} // namespace vantrel
