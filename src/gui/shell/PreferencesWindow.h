#pragma once

#include <QDialog>
#include <optional>
#include <string>

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace vantrel {

class VantrelAppDelegate;

// The settings the user sets, stored as soon as they change. Number fields store only numbers: a text
// that is not one puts the stored value back. The unit choosers store the new unit and hand over to
// the delegate's unit switches, which ask, convert and may put the unit back.
class PreferencesWindow final : public QDialog {
    Q_OBJECT
public:
    PreferencesWindow(VantrelAppDelegate& delegate, QWidget* parent = nullptr);
    ~PreferencesWindow() override;

    // Shows the stored values again.
    void reload();

    // The field for a settings key (tests).
    QLineEdit* numberField(const std::string& key) const;
    QComboBox* glucoseUnitChooser() const { return m_glucoseUnit; }
    QComboBox* weightUnitChooser() const { return m_weightUnit; }

    // The value a number field's text stands for: a finite number in the user's locale, not negative
    // and below a million.
    static std::optional<float> numberFromText(const QString& text);

private:
    QLineEdit* addNumber(const std::string& key);
    QLineEdit* addText(const std::string& key);
    QCheckBox* addCheck(const std::string& key, const QString& title);
    void glucoseUnitChosen(int index);
    void weightUnitChosen(int index);

    VantrelAppDelegate& m_delegate;
    QComboBox* m_glucoseUnit = nullptr;
    QComboBox* m_weightUnit = nullptr;
    QComboBox* m_mealUnits = nullptr;
    std::optional<int> m_reloadObserver;
    bool m_loading = false;
};

} // namespace vantrel
