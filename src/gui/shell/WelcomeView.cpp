/*
 * Builds the page shown while no data file is open: a large centred title, a wrapped explanation
 * and a centred row with New and Open buttons. Each button hands straight to the delegate's
 * newDocument or openDocument.
 */
#include "WelcomeView.h"

#include "app/VantrelAppDelegate.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantrel {

WelcomeView::WelcomeView(VantrelAppDelegate& delegate, QWidget* parent)
    : QWidget(parent) {
    setObjectName("welcomeView");
    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
    auto* title = new QLabel(tr("Welcome to Vantrel"));
    QFont big = title->font();
    // The title font is 1.8 times the label's default point size and bold; for example, 10 pt
    // becomes 18 pt.
    big.setPointSizeF(big.pointSizeF() * 1.8);
    big.setBold(true);
    title->setFont(big);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    auto* text = new QLabel(tr("Vantrel keeps your glucose readings, meals, medication, exercise, weight and "
                               "blood pressure in one data file.\n\nCreate a new data file to start your "
                               "logbook, or open one you already have."));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    // The width cap keeps the wrapped text in a narrow column when the window is wide, and
    // AlignHCenter centres that capped label.
    text->setMaximumWidth(520);
    layout->addWidget(text, 0, Qt::AlignHCenter);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* newButton = new QPushButton(tr("New Data File…"));
    newButton->setObjectName("welcomeNew");
    auto* openButton = new QPushButton(tr("Open Data File…"));
    openButton->setObjectName("welcomeOpen");
    buttons->addWidget(newButton);
    buttons->addWidget(openButton);
    buttons->addStretch(1);
    layout->addSpacing(12);
    layout->addLayout(buttons);
    // A stretch of 1 above and 2 below places the content somewhat above the vertical middle.
    layout->addStretch(2);
    // The lambdas hold the delegate by reference, so the delegate must outlive this view. Using
    // the view as the connection context ends the connections when the view goes.
    connect(newButton, &QPushButton::clicked, this, [&delegate] { delegate.newDocument(); });
    connect(openButton, &QPushButton::clicked, this, [&delegate] { delegate.openDocument(); });
}

} // namespace vantrel
