/*
 * Builds a modal dialog from an Alert: an icon, the bold message, optional informative text, one
 * accessory widget picked by the alert's accessory kind, and up to three buttons. A button click
 * goes through finish, which records the button and accepts the dialog. Escape or closing the
 * window goes through reject, which picks the button titled "Cancel" or falls back to Other. After
 * the dialog ends, alertResult pairs the pressed button with the text entry's text or the picked
 * date.
 */
#include "AlertDialog.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <cmath>

namespace vantrel {

// Seconds since 1970 become whole milliseconds by rounding to the nearest: 1.5 s gives 1500 ms,
// while 0.0004 s gives 0.4 ms and rounds to 0.
QDateTime toQDateTime(Date date) {
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(date.secondsSince1970 * 1000.0)));
}

// Inverse of toQDateTime, so a round trip keeps millisecond precision: 1500 ms gives 1.5 s.
Date fromQDateTime(const QDateTime& dateTime) {
    return Date{static_cast<double>(dateTime.toMSecsSinceEpoch()) / 1000.0};
}

namespace {
// Slot of a button in m_buttons: Default 0, Alternate 1, and any other value 2. The layout puts
// slot 2 at the left, then a stretch, then slot 1, and slot 0 rightmost.
int indexOf(AlertButton b) {
    return b == AlertButton::Default ? 0 : b == AlertButton::Alternate ? 1 : 2;
}
} // namespace

AlertDialog::AlertDialog(const Alert& alert, QWidget* parent)
    : QDialog(parent)
    , m_alert(alert) {
    setWindowTitle(QString::fromStdString(alert.message));
    setModal(true);
    auto* outer = new QHBoxLayout;
    auto* icon = new QLabel;
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(48, 48));
    icon->setAlignment(Qt::AlignTop);
    outer->addWidget(icon);

    auto* column = new QVBoxLayout;
    auto* message = new QLabel(QString::fromStdString(alert.message));
    message->setObjectName("message");
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    message->setWordWrap(true);
    column->addWidget(message);
    // Added only when non-empty; as plain text, any markup characters show literally.
    if (!alert.informativeText.empty()) {
        auto* info = new QLabel(QString::fromStdString(alert.informativeText));
        info->setObjectName("informativeText");
        info->setWordWrap(true);
        info->setTextFormat(Qt::PlainText);
        info->setTextInteractionFlags(Qt::TextSelectableByMouse);
        info->setMinimumWidth(380);
        column->addWidget(info);
    }

    switch (alert.accessory) {
    case Alert::Accessory::TextEntry:
        m_textEntry = new QLineEdit(QString::fromStdString(alert.accessoryText));
        column->addWidget(m_textEntry);
        break;
    case Alert::Accessory::DatePicker: {
        m_datePicker = new QDateEdit;
        m_datePicker->setCalendarPopup(true);
        const QDateTime initial = alert.date ? toQDateTime(*alert.date) : QDateTime::currentDateTime();
        // The latest date caps the picker's maximum day; the initial day comes from the alert's
        // date or, without one, today.
        if (alert.latestDate) m_datePicker->setMaximumDate(toQDateTime(*alert.latestDate).date());
        m_datePicker->setDate(initial.date());
        column->addWidget(m_datePicker);
        break;
    }
    case Alert::Accessory::RichText: {
        auto* text = new QTextBrowser;
        text->setObjectName("richText");
        // Despite the accessory's name, the text is set as plain text, so it is not read as HTML.
        text->setPlainText(QString::fromStdString(alert.accessoryText));
        text->setMinimumSize(460, 220);
        column->addWidget(text);
        break;
    }
    case Alert::Accessory::None:
        break;
    }

    auto* buttons = new QHBoxLayout;
    // An empty title leaves that button's slot null. With autoDefault off, focus moving to a
    // button does not make it the Enter button; only slot 0 is made default.
    auto add = [&](AlertButton which, const std::string& title) {
        if (title.empty()) return;
        auto* b = new QPushButton(QString::fromStdString(title));
        b->setAutoDefault(false);
        m_buttons[indexOf(which)] = b;
        connect(b, &QPushButton::clicked, this, [this, which] { finish(which); });
    };
    add(AlertButton::Other, alert.otherButton);
    add(AlertButton::Alternate, alert.alternateButton);
    // The default button always exists, titled "OK" when no title is given, so m_buttons[0] is
    // never null below.
    add(AlertButton::Default, alert.defaultButton.empty() ? std::string("OK") : alert.defaultButton);
    if (m_buttons[2]) buttons->addWidget(m_buttons[2]);
    buttons->addStretch(1);
    if (m_buttons[1]) buttons->addWidget(m_buttons[1]);
    buttons->addWidget(m_buttons[0]);
    m_buttons[0]->setDefault(true);
    column->addLayout(buttons);
    outer->addLayout(column, 1);
    setLayout(outer);
}

QPushButton* AlertDialog::button(AlertButton which) const {
    return m_buttons[indexOf(which)];
}

void AlertDialog::finish(AlertButton which) {
    m_pressed = which;
    if (m_datePicker) m_datePicker->interpretText(); // a date typed but not yet committed counts
    done(QDialog::Accepted);
}

// Searches Default, then Alternate, then Other for a title exactly "Cancel", and the first match
// wins. Without one, the result is Other even when no Other button was shown. Either way the
// dialog is rejected, not accepted.
void AlertDialog::reject() {
    for (AlertButton b : {AlertButton::Default, AlertButton::Alternate, AlertButton::Other})
        if (button(b) && button(b)->text() == "Cancel") {
            m_pressed = b;
            QDialog::reject();
            return;
        }
    m_pressed = AlertButton::Other;
    QDialog::reject();
}

AlertResult AlertDialog::alertResult() const {
    AlertResult r;
    r.button = m_pressed;
    if (m_textEntry) r.text = m_textEntry->text().toStdString();
    if (m_datePicker) {
        // The picked day keeps the time of day the alert was built with.
        QDateTime initial = m_alert.date ? toQDateTime(*m_alert.date) : QDateTime::currentDateTime();
        QDateTime picked(m_datePicker->date(), initial.time());
        r.date = fromQDateTime(picked);
    }
    return r;
}

} // namespace vantrel
