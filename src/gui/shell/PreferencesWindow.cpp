/*
 * Non-modal preferences dialog whose fields write straight to Settings as they change, each write
 * followed by sync. Every field's object name equals its Settings key, so reload can walk the key
 * tables and find each field by name. m_loading keeps the change handlers from writing back while
 * reload fills the fields. A unit choice goes through the delegate, which may convert values or
 * cancel, and reload then shows what Settings holds. An observer of the reload-data notification,
 * added in the constructor and removed in the destructor, refreshes the fields.
 */
#include "PreferencesWindow.h"

#include "app/VantrelAppDelegate.h"
#include "platform/Locale.h"
#include "platform/NotificationCenter.h"
#include "platform/Settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QVBoxLayout>
#include <cmath>

namespace vantrel {

namespace {
// These tables must name the same keys passed to addNumber, addText and addCheck. reload skips a
// key with no field and never refreshes a field whose key is missing here.
const char* const kNumberKeys[] = {"lowBG",
                                   "lowTargetBG",
                                   "highTargetBG",
                                   "highBG",
                                   "insulinCarbFactor",
                                   "insulinProteinFactor",
                                   "insulinGlucoseTarget",
                                   "insulinGlucoseFactor"};
const char* const kTextKeys[] = {"defaultMed", "defaultExer", "reportHeaderText"};
const char* const kCheckKeys[] = {
    "guessCat",           "newerAtTop",         "insulinMealCalc", "insulinSubtractFiber",
    "insulinProteinCalc", "insulinGlucoseCalc", "shareFoods"};
// The position is the stored "mealUnits" value: index 0 is Carbs, 10 is Net carbs.
const char* const kMealUnitTitles[] = {"Carbs",  "Fiber",  "Protein", "Fat",     "Cal",      "Sat fat",
                                       "Sugars", "Sodium", "Cholest", "Fat cal", "Net carbs"};
// Exclusive upper bound for number fields.
constexpr float kLargestNumber = 1.0e6f;

// "%.6g" keeps six significant digits: 123.456789 is shown as 123.457.
QString shown(float value) {
    return QString::fromStdString(Locale::instance().formatNumber("%.6g", value));
}
} // namespace

// Accepts a finite value with 0 <= v < 1e6; "-1", "1000000", a value that is not finite, or text
// that does not parse give nullopt.
std::optional<float> PreferencesWindow::numberFromText(const QString& text) {
    const auto v = Locale::instance().parseNumber(text.toStdString());
    if (!v || !std::isfinite(*v) || *v < 0 || *v >= kLargestNumber) return std::nullopt;
    return static_cast<float>(*v);
}

PreferencesWindow::PreferencesWindow(VantrelAppDelegate& delegate, QWidget* parent)
    : QDialog(parent)
    , m_delegate(delegate) {
    setObjectName("preferencesWindow");
    setWindowTitle(tr("Preferences"));
    // Non-modal, so the main window stays usable while it is open.
    setModal(false);
    auto* layout = new QVBoxLayout(this);

    auto* glucose = new QGroupBox(tr("Glucose"));
    auto* gForm = new QFormLayout(glucose);
    m_glucoseUnit = new QComboBox;
    m_glucoseUnit->setObjectName("mgdlUnits");
    m_glucoseUnit->addItems({"mg/dL", "mmol/L"});
    gForm->addRow(tr("Glucose unit:"), m_glucoseUnit);
    gForm->addRow(tr("Low (below this):"), addNumber("lowBG"));
    gForm->addRow(tr("Target from:"), addNumber("lowTargetBG"));
    gForm->addRow(tr("Target to:"), addNumber("highTargetBG"));
    gForm->addRow(tr("High (above this):"), addNumber("highBG"));
    layout->addWidget(glucose);

    auto* records = new QGroupBox(tr("Records"));
    auto* rForm = new QFormLayout(records);
    m_weightUnit = new QComboBox;
    m_weightUnit->setObjectName("weightLbUnits");
    m_weightUnit->addItems({"lb", "kg"});
    rForm->addRow(tr("Weight unit:"), m_weightUnit);
    m_mealUnits = new QComboBox;
    m_mealUnits->setObjectName("mealUnits");
    for (const char* title : kMealUnitTitles)
        m_mealUnits->addItem(title);
    rForm->addRow(tr("Meals show:"), m_mealUnits);
    rForm->addRow(tr("Default medication:"), addText("defaultMed"));
    rForm->addRow(tr("Default exercise:"), addText("defaultExer"));
    rForm->addRow(addCheck("guessCat", tr("Guess the category of new records")));
    rForm->addRow(addCheck("newerAtTop", tr("Newer records at the top of the list")));
    layout->addWidget(records);

    auto* insulin = new QGroupBox(tr("Insulin suggestion"));
    auto* iForm = new QFormLayout(insulin);
    iForm->addRow(addCheck("insulinMealCalc", tr("Suggest insulin from meal carbohydrate")));
    iForm->addRow(tr("Carbohydrate factor:"), addNumber("insulinCarbFactor"));
    iForm->addRow(addCheck("insulinSubtractFiber", tr("Subtract fiber from carbohydrate")));
    iForm->addRow(addCheck("insulinProteinCalc", tr("Include protein")));
    iForm->addRow(tr("Protein factor:"), addNumber("insulinProteinFactor"));
    iForm->addRow(addCheck("insulinGlucoseCalc", tr("Correct for glucose")));
    iForm->addRow(tr("Glucose target:"), addNumber("insulinGlucoseTarget"));
    iForm->addRow(tr("Glucose factor:"), addNumber("insulinGlucoseFactor"));
    layout->addWidget(insulin);

    auto* other = new QGroupBox(tr("Reports and sharing"));
    auto* oForm = new QFormLayout(other);
    oForm->addRow(tr("Report header:"), addText("reportHeaderText"));
    oForm->addRow(addCheck("shareFoods", tr("Share the foods I create with other users")));
    layout->addWidget(other);

    // Connected to activated, which fires only on a user's choice, so reload's setCurrentIndex
    // never starts a unit switch.
    connect(m_glucoseUnit, qOverload<int>(&QComboBox::activated), this,
            &PreferencesWindow::glucoseUnitChosen);
    connect(m_weightUnit, qOverload<int>(&QComboBox::activated), this, &PreferencesWindow::weightUnitChosen);
    connect(m_mealUnits, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        Settings::instance().setInt("mealUnits", index);
        Settings::instance().sync();
    });
    // A unit switch made elsewhere, or a restore, changes what the fields should show.
    m_reloadObserver = NotificationCenter::instance().addObserver(
        kReloadDataNotification, [this](const std::string&, const std::any&) { reload(); });
    reload();
}

PreferencesWindow::~PreferencesWindow() {
    if (m_reloadObserver) NotificationCenter::instance().removeObserver(*m_reloadObserver);
}

QLineEdit* PreferencesWindow::addNumber(const std::string& key) {
    auto* field = new QLineEdit;
    field->setObjectName(QString::fromStdString(key));
    // editingFinished also fires on focus loss with no edit; isModified filters those out. Invalid
    // text is not stored.
    connect(field, &QLineEdit::editingFinished, this, [this, field, key] {
        if (m_loading || !field->isModified()) return;
        Settings& prefs = Settings::instance();
        if (auto v = numberFromText(field->text())) {
            prefs.setFloat(key, *v);
            prefs.sync();
        }
        // Shown as stored: a text that was not a number gives way to the value kept.
        field->setText(shown(prefs.getFloat(key)));
        field->setModified(false);
    });
    return field;
}

QLineEdit* PreferencesWindow::addText(const std::string& key) {
    auto* field = new QLineEdit;
    field->setObjectName(QString::fromStdString(key));
    // Stored exactly as typed, empty text included.
    connect(field, &QLineEdit::editingFinished, this, [this, field, key] {
        if (m_loading || !field->isModified()) return;
        Settings::instance().setString(key, field->text().toStdString());
        Settings::instance().sync();
        field->setModified(false);
    });
    return field;
}

QCheckBox* PreferencesWindow::addCheck(const std::string& key, const QString& title) {
    auto* box = new QCheckBox(title);
    box->setObjectName(QString::fromStdString(key));
    // toggled also fires for reload's setChecked, hence the m_loading check.
    connect(box, &QCheckBox::toggled, this, [this, key](bool on) {
        if (m_loading) return;
        Settings::instance().setBool(key, on);
        Settings::instance().sync();
    });
    return box;
}

QLineEdit* PreferencesWindow::numberField(const std::string& key) const {
    // Finds any QLineEdit with that object name, so it would also return a text field for a text
    // key.
    return findChild<QLineEdit*>(QString::fromStdString(key));
}

void PreferencesWindow::reload() {
    m_loading = true;
    Settings& prefs = Settings::instance();
    for (const char* key : kNumberKeys)
        if (auto* f = numberField(key)) {
            f->setText(shown(prefs.getFloat(key)));
            f->setModified(false);
        }
    for (const char* key : kTextKeys)
        if (auto* f = findChild<QLineEdit*>(key)) {
            f->setText(QString::fromStdString(prefs.getString(key)));
            f->setModified(false);
        }
    for (const char* key : kCheckKeys)
        if (auto* b = findChild<QCheckBox*>(key)) b->setChecked(prefs.getBool(key));
    // Index 0 (mg/dL, lb) stands for the stored true value.
    m_glucoseUnit->setCurrentIndex(prefs.getBool("mgdlUnits") ? 0 : 1);
    m_weightUnit->setCurrentIndex(prefs.getBool("weightLbUnits") ? 0 : 1);
    const int meal = prefs.getInt("mealUnits");
    // A stored index outside the list, such as 11 or -1, shows no selection.
    m_mealUnits->setCurrentIndex(meal >= 0 && meal < m_mealUnits->count() ? meal : -1);
    m_loading = false;
}

void PreferencesWindow::glucoseUnitChosen(int index) {
    // The setting is written before the delegate runs with the chosen unit's title, and reload
    // afterwards shows whatever the delegate left in Settings.
    Settings::instance().setBool("mgdlUnits", index == 0);
    m_delegate.switchBGUnits(m_glucoseUnit->itemText(index).toStdString());
    Settings::instance().sync();
    reload(); // a cancelled switch has put the unit back; a done one has converted the limits
}

void PreferencesWindow::weightUnitChosen(int index) {
    Settings::instance().setBool("weightLbUnits", index == 0);
    // Same order as for glucose: store, hand the unit title to the delegate, sync, then reload.
    m_delegate.switchWeightUnits(m_weightUnit->itemText(index).toStdString());
    Settings::instance().sync();
    reload();
}

} // namespace vantrel
