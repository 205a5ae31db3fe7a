#pragma once

#include "platform/Ui.h"

#include <QDialog>

class QDateEdit;
class QLineEdit;
class QPushButton;

namespace vantrel {

// A modal alert: bold message, informative text, an optional accessory (text entry, date picker with
// a latest date, rich text) and up to three buttons, the default one rightmost. Escape or closing the
// window ends it with the button titled "Cancel", or else as "other" (never as the default button).
class AlertDialog final : public QDialog {
    Q_OBJECT
public:
    explicit AlertDialog(const Alert& alert, QWidget* parent = nullptr);

    // What ended the dialog, with the accessory's value.
    AlertResult alertResult() const;

    QPushButton* button(AlertButton which) const;
    QDateEdit* datePicker() const { return m_datePicker; }
    QLineEdit* textEntry() const { return m_textEntry; }

    void reject() override;

private:
    void finish(AlertButton which);

    Alert m_alert;
    AlertButton m_pressed = AlertButton::Other;
    QPushButton* m_buttons[3] = {nullptr, nullptr, nullptr};
    QDateEdit* m_datePicker = nullptr;
    QLineEdit* m_textEntry = nullptr;
};

// Date and QDateTime, to the millisecond.
QDateTime toQDateTime(Date date);
Date fromQDateTime(const QDateTime& dateTime);

} // namespace vantrel
