/*
 * Edits the data manager's cached category list in place and saves it on close. open renumbers
 * sortOrder in list order, with catID 0 pinned first; every edit changes sortOrder, and resort
 * stable-sorts the shared list and rebuilds the visible rows, which leave out catID 0. close saves
 * the list, drops the manager and posts a reload, so open must come first.
 */
#include "CategoryEditViewController.h"

#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/Ui.h"
#include "store/VTDataManager.h"

#include <algorithm>

namespace vantrel {

CategoryEditViewController::CategoryEditViewController(DataManagerSource source)
    : m_source(std::move(source)) {}

void CategoryEditViewController::open() {
    // The source is asked again on each open; with no source or no manager, the editor stays
    // empty.
    m_dataManager = m_source ? m_source() : nullptr;
    m_rows.clear();
    if (!m_dataManager) return;
    int order = 0;
    // Example: [Unfiled (0), Breakfast, Lunch] gets −999999, 0 and 1, so catID 0 always sorts
    // first.
    for (const auto& cat : m_dataManager->categoryList())
        cat->setSortOrder(cat->catID() == 0 ? -999999 : order++);
    resort();
}

std::shared_ptr<VTCategory> CategoryEditViewController::rowAt(int row) const {
    // Out-of-range rows give null, which each editing method treats as nothing to do.
    if (row < 0 || row >= static_cast<int>(m_rows.size())) return nullptr;
    return m_rows[static_cast<std::size_t>(row)];
}

void CategoryEditViewController::resort() {
    // The data manager's cached list is the editor's content: a new category is in it at once, so that
    // the next new one gets another number.
    auto& all = m_dataManager->categoryList();
    // A stable sort keeps the list's order among equal sortOrder values.
    std::stable_sort(all.begin(), all.end(),
                     [](const auto& a, const auto& b) { return a->sortOrder() < b->sortOrder(); });
    m_rows.clear();
    for (const auto& cat : all)
        if (cat->catID() != 0) m_rows.push_back(cat);
}

int CategoryEditViewController::addCategory() {
    if (!m_dataManager) return -1;
    auto cat = std::make_shared<VTCategory>("New Category", m_dataManager->findNewCatID(), -1);
    // In front of the list: among categories at equal sortOrder (an earlier new one) it still shows first.
    auto& all = m_dataManager->categoryList();
    all.insert(all.begin(), cat);
    resort();
    const auto it = std::find(m_rows.begin(), m_rows.end(), cat);
    return static_cast<int>(it - m_rows.begin());
}

bool CategoryEditViewController::rename(int row, const std::string& name) {
    const auto cat = rowAt(row);
    // An empty name or one of only spaces and tabs is refused, since find_first_not_of then finds
    // nothing.
    if (!cat || name.find_first_not_of(" \t") == std::string::npos) return false;
    cat->setCatName(name);
    return true;
}

int CategoryEditViewController::moveUp(int row) {
    const auto cat = rowAt(row);
    if (!cat) return row;
    cat->setSortOrder(cat->sortOrder() - 1);
    resort();
    for (const auto& c : m_rows)
        Log::infof("Content: {} ({})", c->catName(), c->sortOrder());
    // Returns the row where the category lands after the resort.
    return static_cast<int>(std::find(m_rows.begin(), m_rows.end(), cat) - m_rows.begin());
}

int CategoryEditViewController::moveDown(int row) {
    const auto cat = rowAt(row);
    if (!cat) return row;
    cat->setSortOrder(cat->sortOrder() + 1);
    resort();
    for (const auto& c : m_rows)
        Log::infof("Content: {} ({})", c->catName(), c->sortOrder());
    return static_cast<int>(std::find(m_rows.begin(), m_rows.end(), cat) - m_rows.begin());
}

void CategoryEditViewController::moveRow(int from, int to) {
    const auto cat = rowAt(from);
    if (!cat) return;
    // from was checked by rowAt; to is clamped to a valid row.
    to = std::clamp(to, 0, static_cast<int>(m_rows.size()) - 1);
    auto order = m_rows;
    order.erase(order.begin() + from);
    order.insert(order.begin() + to, cat);
    int position = 0;
    // Every visible row is renumbered 0 to n−1 in the new order, while catID 0 keeps −999999.
    for (const auto& c : order)
        c->setSortOrder(position++);
    resort();
}

bool CategoryEditViewController::removeCategory(int row) {
    const auto cat = rowAt(row);
    if (!cat || !m_dataManager) return false;
    Alert alert;
    alert.message = "Delete Category";
    alert.informativeText =
        "Delete the \"" + cat->catName() +
        "\" category?\n\nAny records in this category will be moved to the \"Unfiled\" category.";
    alert.defaultButton = "Cancel";
    alert.alternateButton = "Delete";
    // Only the Alternate button, "Delete", goes on; the default is Cancel.
    if (Ui::instance().runAlert(alert).button != AlertButton::Alternate) return false;
    // A category added in this session is not stored yet: deleting it touches no record.
    if (!m_dataManager->deleteCategory(cat->catID())) return false;
    auto& all = m_dataManager->categoryList();
    // Taken out of the cached list too, so resort and the save on close no longer see it.
    all.erase(std::remove(all.begin(), all.end(), cat), all.end());
    resort();
    return true;
}

bool CategoryEditViewController::close() {
    if (!m_dataManager) return false;
    resort();
    const bool ok = m_dataManager->setCategoryList(m_dataManager->categoryList());
    // Later calls find no manager until open runs again.
    m_dataManager.reset();
    m_rows.clear();
    // Posted whether or not the save succeeded.
    NotificationCenter::instance().post(kReloadDataNotification);
    return ok;
}

} // namespace vantrel
