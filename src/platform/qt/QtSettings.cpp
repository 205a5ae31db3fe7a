/*
 * Backs Settings with QSettings, using either the platform's native store under the organisation
 * and application name or an INI file at a given path. Values are converted between the Settings
 * variant and QVariant in both directions. Dates travel as QDateTime counted in milliseconds since
 * the epoch. QSettings may buffer writes until sync, which the destructor also calls.
 */
#include "QtSettings.h"

#include <QDateTime>
#include <QSettings>
#include <QStringList>

namespace vantrel {

QtSettings::QtSettings()
    : m_settings(std::make_unique<QSettings>("Vantrel", "Vantrel")) {}

QtSettings::QtSettings(const std::string& iniPath)
    : m_settings(std::make_unique<QSettings>(QString::fromStdString(iniPath), QSettings::IniFormat)) {}

QtSettings::~QtSettings() {
    m_settings->sync();
}

std::optional<Settings::Value> QtSettings::value(const std::string& key) const {
    const QString k = QString::fromStdString(key);
    // contains is checked first so that a missing key stays distinct from a present key whose
    // value is invalid.
    if (!m_settings->contains(k)) return std::nullopt;
    const QVariant v = m_settings->value(k);
    // An empty list is written as "@Invalid()" and reads back as no value at all.
    if (!v.isValid()) return std::vector<std::string>{};
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::Int:
        return v.toInt();
    case QMetaType::Float:
        return v.toFloat();
    case QMetaType::Double:
        return v.toDouble();
    case QMetaType::QDateTime:
        // Milliseconds become seconds, so 1500 ms gives a Date of 1.5.
        return Date{static_cast<double>(v.toDateTime().toMSecsSinceEpoch()) / 1000.0};
    case QMetaType::QStringList: {
        std::vector<std::string> out;
        for (const auto& s : v.toStringList())
            out.push_back(s.toStdString());
        return out;
    }
    default:
        // Every other type falls back to text, including values that an INI file returns as
        // strings. The typed getters in Settings then parse that text.
        return v.toString().toStdString();
    }
}

void QtSettings::setValue(const std::string& key, Value value) {
    const QString k = QString::fromStdString(key);
    std::visit(
        [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::string>)
                m_settings->setValue(k, QString::fromStdString(x));
            else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
                QStringList l;
                for (const auto& s : x)
                    l << QString::fromStdString(s);
                m_settings->setValue(k, l);
            } else if constexpr (std::is_same_v<T, Date>)
                m_settings->setValue(
                    k, QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(x.secondsSince1970 * 1000.0)));
            else
                m_settings->setValue(k, x);
        },
        value);
}

void QtSettings::remove(const std::string& key) {
    m_settings->remove(QString::fromStdString(key));
}

std::vector<std::string> QtSettings::keys() const {
    std::vector<std::string> out;
    for (const auto& k : m_settings->allKeys())
        out.push_back(k.toStdString());
    return out;
}

void QtSettings::sync() {
    m_settings->sync();
}

} // namespace vantrel
