#pragma once

#include "app/DataManagerSource.h"
#include "store/VTCategory.h"

#include <memory>
#include <string>
#include <vector>

namespace vantrel {

class VTDataManager;

// The category editor behind its panel: the categories but "Unfiled" (category 0), in their order, to
// rename, add, move and delete. Deleting acts at once (the records move to "Unfiled"); everything else
// is stored when the panel closes, which also posts ReloadData.
class CategoryEditViewController {
public:
    explicit CategoryEditViewController(DataManagerSource source);

    // Numbers the categories 0, 1, 2 ... in their order, category 0 at -999999 (hidden).
    void open();
    bool isOpen() const { return m_dataManager != nullptr; }
    // The shown rows: by sortOrder, category 0 left out.
    const std::vector<std::shared_ptr<VTCategory>>& rows() const { return m_rows; }

    // A new "New Category" at the top; gives its row.
    int addCategory();
    // An empty name is refused (the old name stays); false then.
    bool rename(int row, const std::string& name);
    // One step up or down in sortOrder (equal values keep their order); gives the row's new position.
    int moveUp(int row);
    int moveDown(int row);
    // Puts the row at another position (drag and drop), renumbering the shown rows.
    void moveRow(int from, int to);
    // Asks ("Delete Category"); on "Delete" deletes it at once and moves its records to "Unfiled".
    bool removeCategory(int row);
    // Stores the list in its order (category 0 first) and posts ReloadData. False when the store
    // failed (the data manager shows why).
    bool close();

private:
    void resort();
    std::shared_ptr<VTCategory> rowAt(int row) const;

    DataManagerSource m_source;
    std::shared_ptr<VTDataManager> m_dataManager;
    std::vector<std::shared_ptr<VTCategory>> m_rows;
};

} // namespace vantrel
