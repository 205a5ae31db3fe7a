#pragma once

// The five record kinds that are a number with a unit or a name: glucose, medication, exercise,
// weight, and the note. Meals and blood pressure have files of their own.
#include "VTRecord.h"

namespace vantrel {

class VTGlucRecord : public VTRecord {
public:
    VTGlucRecord(); // label: "mg/dL" or "mmol/L" from the setting mgdlUnits
    explicit VTGlucRecord(Blank b)
        : VTRecord(b) {}
    std::string typeString() const override { return "Glucose"; }
    // Whole numbers for mg/dL, one decimal for anything else.
    std::string valueString() const override;
    std::optional<std::string> displayLabel() const override { return label(); }
};

class VTMedRecord : public VTRecord {
public:
    VTMedRecord(); // label: the setting defaultMed
    explicit VTMedRecord(Blank b)
        : VTRecord(b) {}
    std::string typeString() const override { return "Medication"; }
    std::string valueString() const override { return formatted("%.5g", value()); }
    std::optional<std::string> displayLabel() const override { return label(); }
};

class VTExerciseRecord : public VTRecord {
public:
    VTExerciseRecord(); // label: the setting defaultExer
    explicit VTExerciseRecord(Blank b)
        : VTRecord(b) {}
    std::string typeString() const override { return "Exercise"; }
    std::string valueString() const override { return formatted("%.5g", value()); }
    std::optional<std::string> displayLabel() const override { return label(); }
};

class VTWeightRecord : public VTRecord {
public:
    VTWeightRecord(); // label: "lb" or "kg" from the setting weightLbUnits
    explicit VTWeightRecord(Blank b)
        : VTRecord(b) {}
    std::string typeString() const override { return "Weight"; }
    std::string valueString() const override { return formatted("%.4g", value()); }
    std::optional<std::string> displayLabel() const override { return label(); }
};

class VTNoteRecord : public VTRecord {
public:
    VTNoteRecord() = default;
    explicit VTNoteRecord(Blank b)
        : VTRecord(b) {}
    std::string typeString() const override { return "Note"; }
    std::string valueString() const override { return {}; }
    std::optional<std::string> displayLabel() const override { return std::string(); }
};

} // namespace vantrel
