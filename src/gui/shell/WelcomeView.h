#pragma once

#include <QWidget>

namespace vantrel {

class VantrelAppDelegate;

// Shown whenever no data file is open: a short greeting with buttons to create or open a data file.
class WelcomeView final : public QWidget {
    Q_OBJECT
public:
    explicit WelcomeView(VantrelAppDelegate& delegate, QWidget* parent = nullptr);
};

} // namespace vantrel
