#pragma once

#include "VTReport.h"

namespace vantrel {

// A report with every setting at its default, for trying out templates; not in the report list.
class VTTestReport : public VTReport {
public:
    VTTestReport() { m_reportName = "Test Report Title"; }
    std::string className() const override { return "VTTestReport"; }
};

} // namespace vantrel
