#pragma once

#include "templates/TemplateMarker.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantrel {

// The control language every engine starts with: "for", "section", "if"/"else", "comment",
// "now", "load", "cycle" and "set", with their closing tags.
class StandardMarkers final : public TemplateMarker {
public:
    explicit StandardMarkers(TemplateEngine& engine);

    std::vector<std::string> markers() const override;
    std::vector<std::string> endMarkersForMarker(const std::string& marker) const override;
    Value markerEncountered(const std::string& marker, const std::vector<std::string>& arguments,
                            TemplateRange range, MarkerContext& context) override;
    void engineFinishedProcessingTemplate() override;

    // Truth of an argument: its variable's value is a non-zero number, or any other value.
    bool argIsTrue(std::string_view argument) const;
    struct NumericArgument {
        bool isNumeric = false;
        std::int64_t intValue = 0;
    };
    // An integer literal ("12", "012", "12abc"), or with checkVariables a variable holding one.
    NumericArgument argIsNumeric(std::string_view argument, bool checkVariables) const;

private:
    struct LoopEntry {
        TemplateRange markerRange;
        TemplateRange remainingRange;
        bool disabledOutput = false;
        bool outputWasEnabled = false;
        bool reversed = false;
        std::int64_t startIndex = 0;
        std::int64_t endIndex = 0;
        std::int64_t currentIndex = 0;
        // Collection form: the elements and the position of the current one.
        ValueListPtr elements;
        std::int64_t position = 0;
        std::string enumeratorVariable;
    };
    struct IfEntry {
        TemplateRange markerRange;
        bool argumentTrue = false;
        bool shouldDisableOutput = false;
        bool elseEncountered = false;
    };
    struct CommentEntry {
        TemplateRange markerRange;
        bool shouldDisableOutput = false;
    };
    struct SectionEntry {
        TemplateRange markerRange;
    };
    struct CycleState {
        std::size_t lastIndex = 0;
        std::vector<std::string> value;
    };

    static bool currentBlockMatchesTopOfStack(const BlockInfo* block, const TemplateRange* top);
    Value forMarker(const std::vector<std::string>& args, TemplateRange range, MarkerContext& context);
    Value endForMarker(MarkerContext& context);
    Value ifMarker(const std::vector<std::string>& args, TemplateRange range, MarkerContext& context);
    bool evaluateComparison(const std::string& left, const std::string& op, const std::string& right) const;
    Value loadMarker(const std::vector<std::string>& args);
    Value cycleMarker(const std::vector<std::string>& args, TemplateRange range);

    std::vector<LoopEntry> m_forStack;
    std::vector<SectionEntry> m_sectionStack;
    std::vector<IfEntry> m_ifStack;
    std::vector<CommentEntry> m_commentStack;
    std::map<std::pair<std::size_t, std::size_t>, CycleState> m_cycles; // by tag position and length
};

} // namespace vantrel
