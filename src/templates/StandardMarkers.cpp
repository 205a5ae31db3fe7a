#include "templates/StandardMarkers.h"

#include "platform/Clock.h"
#include "templates/TemplateEngine.h"
#include "templates/TemplateHandlerRegistry.h"

#include <algorithm>
#include <cctype>
#include <limits>

namespace vantrel {

namespace {

std::string lowercased(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// Optional white space, optional sign, decimal digits; saturates instead of overflowing.
std::int64_t leadingInteger(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::int64_t value = 0;
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i] - '0';
        if (value > (kMax - digit) / 10) return negative ? std::numeric_limits<std::int64_t>::min() : kMax;
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

} // namespace

StandardMarkers::StandardMarkers(TemplateEngine& engine)
    : TemplateMarker(engine) {}

std::vector<std::string> StandardMarkers::markers() const {
    return {"for", "/for",    "section",  "/section", "if",    "else", "/if",
            "now", "comment", "/comment", "load",     "cycle", "set"};
}

std::vector<std::string> StandardMarkers::endMarkersForMarker(const std::string& marker) const {
    if (marker == "for") return {"/for"};
    if (marker == "section") return {"/section"};
    if (marker == "if") return {"/if", "else"};
    if (marker == "comment") return {"/comment"};
    return {};
}

void StandardMarkers::engineFinishedProcessingTemplate() {
    m_forStack.clear();
    m_sectionStack.clear();
    m_ifStack.clear();
    m_commentStack.clear();
    m_cycles.clear();
}

bool StandardMarkers::currentBlockMatchesTopOfStack(const BlockInfo* block, const TemplateRange* top) {
    return block && top && block->startMarkerRange == *top;
}

bool StandardMarkers::argIsTrue(std::string_view argument) const {
    const Value value = engine().resolveVariable(argument);
    if (value.isAbsent()) return false;
    if (value.isNumber()) return value.isNonZeroNumber();
    return true;
}

StandardMarkers::NumericArgument StandardMarkers::argIsNumeric(std::string_view argument,
                                                               bool checkVariables) const {
    if (argument.empty()) return {};
    const std::int64_t leading = leadingInteger(argument);
    if (argument.front() == '0' || leading != 0) return {true, leading};
    if (!checkVariables) return {};
    const Value value = engine().resolveVariable(argument);
    if (value.isAbsent() || !value.hasIntegerReading()) return {};
    return argIsNumeric(value.textForm(), false);
}

Value StandardMarkers::markerEncountered(const std::string& marker, const std::vector<std::string>& args,
                                         TemplateRange range, MarkerContext& context) {
    if (marker == "for") return forMarker(args, range, context);
    if (marker == "/for") return endForMarker(context);

    if (marker == "section") {
        if (args.size() == 1) {
            context.blockStarted = true;
            m_sectionStack.push_back({range});
        }
        return {};
    }
    if (marker == "/section") {
        if (!m_sectionStack.empty() &&
            currentBlockMatchesTopOfStack(context.currentBlockInfo, &m_sectionStack.back().markerRange))
            m_sectionStack.pop_back();
        context.blockEnded = true;
        return {};
    }

    if (marker == "if") return ifMarker(args, range, context);
    if (marker == "else") {
        if (m_ifStack.empty() ||
            !currentBlockMatchesTopOfStack(context.currentBlockInfo, &m_ifStack.back().markerRange))
            return {};
        IfEntry& entry = m_ifStack.back();
        if (entry.elseEncountered) return {};
        if (entry.shouldDisableOutput) context.outputEnabled = !entry.argumentTrue;
        entry.elseEncountered = true;
        return {};
    }
    if (marker == "/if") {
        if (!m_ifStack.empty() &&
            currentBlockMatchesTopOfStack(context.currentBlockInfo, &m_ifStack.back().markerRange)) {
            if (m_ifStack.back().shouldDisableOutput) context.outputEnabled = true;
            m_ifStack.pop_back();
        }
        context.blockEnded = true;
        return {};
    }

    if (marker == "comment") {
        if (!args.empty()) return {};
        context.blockStarted = true;
        m_commentStack.push_back({range, context.outputEnabled});
        context.outputEnabled = false;
        return {};
    }
    if (marker == "/comment") {
        if (!m_commentStack.empty() &&
            currentBlockMatchesTopOfStack(context.currentBlockInfo, &m_commentStack.back().markerRange)) {
            if (m_commentStack.back().shouldDisableOutput) context.outputEnabled = true;
            m_commentStack.pop_back();
        }
        context.blockEnded = true;
        return {};
    }

    if (marker == "now") return Value(Clock::instance().now());
    if (marker == "load") return loadMarker(args);
    if (marker == "cycle") return cycleMarker(args, range);
    if (marker == "set") {
        if (args.size() == 2 && context.outputEnabled)
            context.newVariables.emplace_back(args[0], Value(args[1]));
        return {};
    }
    return {};
}

Value StandardMarkers::forMarker(const std::vector<std::string>& args, TemplateRange range,
                                 MarkerContext& context) {
    if (args.size() < 3) return {};
    const bool reversed = args.size() >= 4 && args[3] == "reversed";
    const bool collectionForm = args[1] == "in";

    LoopEntry entry;
    entry.markerRange = range;
    entry.remainingRange = context.nextRange;
    entry.reversed = reversed;
    bool runs = false;
    if (collectionForm) {
        const Value collection = engine().resolveVariable(args[2]);
        if (const auto& list = collection.list(); list && !list->empty()) {
            entry.elements = list;
        } else if (const auto& map = collection.map(); map && !map->empty()) {
            entry.elements = std::make_shared<ValueList>();
            for (const auto& [key, value] : *map)
                entry.elements->push_back(value);
        }
        if (entry.elements) {
            runs = true;
            entry.startIndex = 0;
            entry.endIndex = static_cast<std::int64_t>(entry.elements->size());
            entry.enumeratorVariable = args[0];
            entry.position = reversed ? entry.endIndex - 1 : 0;
        }
    } else {
        const NumericArgument start = argIsNumeric(args[0], true);
        const NumericArgument end = argIsNumeric(args[2], true);
        if (start.isNumeric && end.isNumeric && start.intValue <= end.intValue) {
            runs = true;
            entry.startIndex = start.intValue;
            entry.endIndex = end.intValue;
        }
    }

    context.blockStarted = true;
    if (!runs) {
        // The loop does not run: skip its body by switching output off up to "/for".
        entry.disabledOutput = true;
        entry.outputWasEnabled = context.outputEnabled;
        m_forStack.push_back(std::move(entry));
        context.outputEnabled = false;
        return {};
    }

    entry.currentIndex = reversed ? entry.endIndex : entry.startIndex;
    auto currentLoop = std::make_shared<ValueMap>();
    currentLoop->set("startIndex", entry.startIndex);
    currentLoop->set("endIndex", entry.endIndex);
    currentLoop->set("currentIndex", entry.currentIndex);
    currentLoop->set("reversed", reversed);
    if (context.currentBlockInfo) {
        Value parentLoop = engine().resolveVariable("currentLoop");
        if (parentLoop.hasValue()) currentLoop->set("parentLoop", std::move(parentLoop));
    }
    context.newVariables.emplace_back("currentLoop", Value(std::move(currentLoop)));
    if (entry.elements)
        context.newVariables.emplace_back(entry.enumeratorVariable,
                                          (*entry.elements)[static_cast<std::size_t>(entry.position)]);
    m_forStack.push_back(std::move(entry));
    return {};
}

Value StandardMarkers::endForMarker(MarkerContext& context) {
    context.blockEnded = true;
    if (m_forStack.empty() ||
        !currentBlockMatchesTopOfStack(context.currentBlockInfo, &m_forStack.back().markerRange))
        return {};
    LoopEntry& entry = m_forStack.back();
    if (entry.disabledOutput) {
        if (entry.outputWasEnabled) context.outputEnabled = true;
        m_forStack.pop_back();
        return {};
    }
    const ValueMap& vars = *context.currentBlockInfo->vars;
    const Value* loopValue = vars.find("currentLoop");
    if (vars.empty() || !loopValue || !loopValue->map()) {
        m_forStack.pop_back();
        return {};
    }

    Value element;
    if (entry.elements) {
        entry.position += entry.reversed ? -1 : 1;
        if (entry.position < 0 || entry.position >= static_cast<std::int64_t>(entry.elements->size())) {
            m_forStack.pop_back();
            return {};
        }
        element = (*entry.elements)[static_cast<std::size_t>(entry.position)];
    } else if (entry.reversed ? entry.currentIndex <= entry.startIndex
                              : entry.currentIndex >= entry.endIndex) {
        m_forStack.pop_back();
        return {};
    }

    // Another pass: resume right after the "for" tag with the loop variables moved on.
    context.blockEnded = false;
    context.nextRange = entry.remainingRange;
    entry.currentIndex += entry.reversed ? -1 : 1;
    auto currentLoop = std::make_shared<ValueMap>(*loopValue->map());
    currentLoop->set("currentIndex", entry.currentIndex);
    context.newVariables.emplace_back("currentLoop", Value(std::move(currentLoop)));
    if (entry.elements) context.newVariables.emplace_back(entry.enumeratorVariable, std::move(element));
    return {};
}

Value StandardMarkers::ifMarker(const std::vector<std::string>& args, TemplateRange range,
                                MarkerContext& context) {
    bool result = false;
    if (args.size() == 1)
        result = argIsTrue(args[0]);
    else if (args.size() == 2)
        result = lowercased(args[0]) == "not" && !argIsTrue(args[1]);
    else if (args.size() == 3)
        result = evaluateComparison(args[0], lowercased(args[1]), args[2]);
    else
        return {};

    context.blockStarted = true;
    const bool outputWasOn = context.outputEnabled;
    if (outputWasOn && !result) context.outputEnabled = false;
    m_ifStack.push_back({range, result, outputWasOn, false});
    return {};
}

bool StandardMarkers::evaluateComparison(const std::string& left, const std::string& op,
                                         const std::string& right) const {
    if (op == "equalsstring" || op == "notequalsstring") {
        auto textOf = [this](const std::string& arg) {
            const Value value = engine().resolveVariable(arg);
            return value.hasValue() ? value.textForm() : arg;
        };
        const bool equal = textOf(left) == textOf(right);
        return op == "equalsstring" ? equal : !equal;
    }
    if (op == "and" || op == "&&") return argIsTrue(left) && argIsTrue(right);
    if (op == "or" || op == "||") return argIsTrue(left) || argIsTrue(right);

    auto integerOf = [this](const std::string& arg) -> std::int64_t {
        const NumericArgument numeric = argIsNumeric(arg, true);
        if (numeric.isNumeric) return numeric.intValue;
        return engine().resolveVariable(arg).hasValue() ? 1 : 0;
    };
    const std::int64_t a = integerOf(left);
    const std::int64_t b = integerOf(right);
    if (op == "=" || op == "==") return a == b;
    if (op == "!=" || op == "<>") return a != b;
    if (op == ">") return a > b;
    if (op == "<") return a < b;
    if (op == ">=") return a >= b;
    if (op == "<=") return a <= b;
    if (op == "%") {
        // No remainder exists for a divisor of 0, and the smallest integer by -1 overflows: false.
        if (b == 0 || (b == -1 && a == std::numeric_limits<std::int64_t>::min())) return false;
        return a % b > 0;
    }
    return false;
}

Value StandardMarkers::loadMarker(const std::vector<std::string>& args) {
    for (const auto& name : args) {
        if (auto filter = TemplateHandlerRegistry::createFilter(name))
            engine().loadFilter(std::move(filter));
        else if (auto marker = TemplateHandlerRegistry::createMarker(name, engine()))
            engine().loadMarker(std::move(marker));
    }
    return {};
}

Value StandardMarkers::cycleMarker(const std::vector<std::string>& args, TemplateRange range) {
    if (args.empty()) return {};
    auto [it, first] = m_cycles.try_emplace({range.location, range.length});
    CycleState& state = it->second;
    if (first) {
        state.value = args;
        state.lastIndex = 0;
        return Value(args.front());
    }
    const std::size_t next = state.lastIndex + 1;
    state.value = args;
    state.lastIndex = next < args.size() ? next : 0;
    return Value(args[state.lastIndex]);
}

} // namespace vantrel
