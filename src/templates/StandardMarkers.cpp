/*
 * Implements the built-in markers. The engine hands each tag to markerEncountered, which
 * dispatches on its name and answers through the MarkerContext: it opens or closes a block,
 * switches output off and on, moves the resume range back for another loop pass, or hands back
 * variables for the engine to store. Each kind of block keeps its own stack of entries. A closing
 * tag acts only when the engine's innermost block, passed as currentBlockInfo, starts at the same
 * range as that stack's top entry. All stacks and cycle positions last for one run and are cleared
 * when the engine finishes it.
 */
#include "templates/StandardMarkers.h"

#include "platform/Clock.h"
#include "templates/TemplateEngine.h"
#include "templates/TemplateHandlerRegistry.h"

#include <algorithm>
#include <cctype>
#include <limits>

namespace vantrel {

namespace {

// The second text must already be lower case, because only the first is folded, byte by byte with
// std::tolower. So "AND" matches "and", and "&&" compares unchanged.
bool equalsIgnoringCase(std::string_view text, std::string_view lower) {
    return text.size() == lower.size() &&
           std::equal(text.begin(), text.end(), lower.begin(),
                      [](unsigned char a, unsigned char b) { return std::tolower(a) == b; });
}

enum class MarkerName {
    For,
    EndFor,
    Section,
    EndSection,
    If,
    Else,
    EndIf,
    Now,
    Comment,
    EndComment,
    Load,
    Cycle,
    Set,
    Other
};

// The marker's name as a number, so that a tag costs one comparison of texts rather than a chain.
MarkerName markerName(std::string_view name) {
    auto is = [name](std::string_view text, MarkerName result) {
        return name == text ? result : MarkerName::Other;
    };
    // Every known name has at least two characters, and the switches below read name[1], so
    // shorter names stop here. Names are matched case-sensitively.
    if (name.size() < 2) return MarkerName::Other;
    switch (name[0]) {
    case 'f':
        return is("for", MarkerName::For);
    case 's':
        // Both "set" and "section" begin with 's'. Three characters starting "se" can only be
        // "set"; any other name is checked against "section".
        return name[1] == 'e' && name.size() == 3 ? is("set", MarkerName::Set)
                                                  : is("section", MarkerName::Section);
    case 'i':
        return is("if", MarkerName::If);
    case 'e':
        return is("else", MarkerName::Else);
    case 'n':
        return is("now", MarkerName::Now);
    case 'c':
        return name[1] == 'y' ? is("cycle", MarkerName::Cycle) : is("comment", MarkerName::Comment);
    case 'l':
        return is("load", MarkerName::Load);
    // Closing tags are told apart by their second character.
    case '/':
        switch (name[1]) {
        case 'f':
            return is("/for", MarkerName::EndFor);
        case 's':
            return is("/section", MarkerName::EndSection);
        case 'i':
            return is("/if", MarkerName::EndIf);
        case 'c':
            return is("/comment", MarkerName::EndComment);
        default:
            return MarkerName::Other;
        }
    default:
        return MarkerName::Other;
    }
}

enum class Operator {
    EqualsString,
    NotEqualsString,
    And,
    Or,
    Equal,
    NotEqual,
    Greater,
    Less,
    GreaterOrEqual,
    LessOrEqual,
    Remainder,
    Other
};

// The comparison operator of an "if", in any letter case.
Operator operatorNamed(std::string_view op) {
    // Each entry is matched whole and case-insensitively, so each must be written in lower case
    // here. "AND", "And" and "&&" all give Operator::And.
    static constexpr std::pair<std::string_view, Operator> kOperators[] = {
        {"equalsstring", Operator::EqualsString},
        {"notequalsstring", Operator::NotEqualsString},
        {"and", Operator::And},
        {"&&", Operator::And},
        {"or", Operator::Or},
        {"||", Operator::Or},
        {"=", Operator::Equal},
        {"==", Operator::Equal},
        {"!=", Operator::NotEqual},
        {"<>", Operator::NotEqual},
        {">", Operator::Greater},
        {"<", Operator::Less},
        {">=", Operator::GreaterOrEqual},
        {"<=", Operator::LessOrEqual},
        {"%", Operator::Remainder}};
    for (const auto& [text, result] : kOperators)
        if (equalsIgnoringCase(op, text)) return result;
    return Operator::Other;
}

// Optional white space, optional sign, decimal digits; saturates instead of overflowing.
std::int64_t leadingInteger(std::string_view text) {
    // Examples: "  -42x" gives -42, "12abc" gives 12, and "abc" and "" give 0.
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::int64_t value = 0;
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i] - '0';
        // This is checked before the multiply: value*10+digit stays at most kMax exactly when
        // value <= (kMax - digit) / 10. On overflow, a negative number saturates to the int64
        // minimum.
        if (value > (kMax - digit) / 10) return negative ? std::numeric_limits<std::int64_t>::min() : kMax;
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

} // namespace

StandardMarkers::StandardMarkers(TemplateEngine& engine)
    : TemplateMarker(engine) {}

// These are the names the engine registers for this handler. The engine keeps the first handler
// for each name, so a handler loaded later cannot take these over.
std::vector<std::string> StandardMarkers::markers() const {
    return {"for", "/for",    "section",  "/section", "if",    "else", "/if",
            "now", "comment", "/comment", "load",     "cycle", "set"};
}

// Only these four markers open blocks. The engine reports an error when a marker starts a block
// and this returns no end names.
std::vector<std::string> StandardMarkers::endMarkersForMarker(const std::string& marker) const {
    if (marker == "for") return {"/for"};
    if (marker == "section") return {"/section"};
    if (marker == "if") return {"/if", "else"};
    if (marker == "comment") return {"/comment"};
    return {};
}

// The engine calls this after every run. Entries left by unclosed blocks, and every cycle
// position, are dropped so the next run starts empty.
void StandardMarkers::engineFinishedProcessingTemplate() {
    m_forStack.clear();
    m_sectionStack.clear();
    m_ifStack.clear();
    m_commentStack.clear();
    m_cycles.clear();
}

// The engine passes its innermost open block only when this same handler opened it. Comparing that
// block's start range with the stack top ties it to this handler's entry. Returns false when
// either pointer is null.
bool StandardMarkers::currentBlockMatchesTopOfStack(const BlockInfo* block, const TemplateRange* top) {
    return block && top && block->startMarkerRange == *top;
}

// Only variables count. An argument that names no variable with a value is false even when it
// reads like a number, so "1" is false unless a variable of that name exists. Any value that is
// not a number is true.
bool StandardMarkers::argIsTrue(std::string_view argument) const {
    Value holder;
    const Value* value = engine().findVariable(argument, holder);
    if (!value) return false;
    if (value->isNumber()) return value->isNonZeroNumber();
    return true;
}

StandardMarkers::NumericArgument StandardMarkers::argIsNumeric(std::string_view argument,
                                                               bool checkVariables) const {
    if (argument.empty()) return {};
    const std::int64_t leading = leadingInteger(argument);
    // A literal is numeric when it starts with '0' or reads as a non-zero integer. "0" and "007"
    // give 0 and 7, and " 5" and "-3" give 5 and -3. "-0" and "abc" read as 0 and fall through to
    // a variable lookup.
    if (argument.front() == '0' || leading != 0) return {true, leading};
    if (!checkVariables) return {};
    Value holder;
    const Value* value = engine().findVariable(argument, holder);
    if (!value || !value->hasIntegerReading()) return {};
    // An integer's or a boolean's text form reads back as itself; texts are read where they are.
    if (const auto* integer = value->integer()) return {true, *integer};
    if (const auto* boolean = value->boolean()) return {true, *boolean ? 1 : 0};
    // checkVariables is false here, so a text that names another variable is read only as a
    // literal, and the recursion stops after one level.
    if (const auto* text = value->text()) return argIsNumeric(*text, false);
    return argIsNumeric(value->textForm(), false);
}

Value StandardMarkers::markerEncountered(const std::string& marker, const std::vector<std::string>& args,
                                         TemplateRange range, MarkerContext& context) {
    switch (markerName(marker)) {
    case MarkerName::For:
        return forMarker(args, range, context);
    case MarkerName::EndFor:
        return endForMarker(context);
    case MarkerName::Section:
        // A section needs exactly one argument; otherwise the tag does nothing and opens no block.
        if (args.size() == 1) {
            context.blockStarted = true;
            m_sectionStack.push_back({range});
        }
        return {};
    case MarkerName::EndSection:
        if (!m_sectionStack.empty() &&
            currentBlockMatchesTopOfStack(context.currentBlockInfo, &m_sectionStack.back().markerRange))
            m_sectionStack.pop_back();
        // blockEnded is set even when nothing was popped. The engine then compares the tag with
        // its innermost block and reports one that does not match.
        context.blockEnded = true;
        return {};
    case MarkerName::If:
        return ifMarker(args, range, context);
    case MarkerName::Else: {
        // An "else" outside its "if" block is ignored, and so is a second "else".
        if (m_ifStack.empty() ||
            !currentBlockMatchesTopOfStack(context.currentBlockInfo, &m_ifStack.back().markerRange))
            return {};
        IfEntry& entry = m_ifStack.back();
        if (entry.elseEncountered) return {};
        // Output is touched only when it was on at the "if". The else branch then shows exactly
        // when the condition was false; inside a skipped region output stays off.
        if (entry.shouldDisableOutput) context.outputEnabled = !entry.argumentTrue;
        entry.elseEncountered = true;
        return {};
    }
    case MarkerName::EndIf:
        if (!m_ifStack.empty() &&
            currentBlockMatchesTopOfStack(context.currentBlockInfo, &m_ifStack.back().markerRange)) {
            // Output comes back on only when the matching "if" found it on, so an "if" inside a
            // skipped region leaves it off.
            if (m_ifStack.back().shouldDisableOutput) context.outputEnabled = true;
            m_ifStack.pop_back();
        }
        context.blockEnded = true;
        return {};
    case MarkerName::Comment:
        // A comment takes no arguments. With any arguments, the tag does nothing and opens no
        // block.
        if (!args.empty()) return {};
        context.blockStarted = true;
        // shouldDisableOutput records whether output was on at the start, so that "/comment" can
        // restore it.
        m_commentStack.push_back({range, context.outputEnabled});
        context.outputEnabled = false;
        return {};
    case MarkerName::EndComment:
        if (!m_commentStack.empty() &&
            currentBlockMatchesTopOfStack(context.currentBlockInfo, &m_commentStack.back().markerRange)) {
            if (m_commentStack.back().shouldDisableOutput) context.outputEnabled = true;
            m_commentStack.pop_back();
        }
        context.blockEnded = true;
        return {};
    case MarkerName::Now:
        return Value(Clock::instance().now());
    case MarkerName::Load:
        return loadMarker(args);
    case MarkerName::Cycle:
        return cycleMarker(args, range);
    case MarkerName::Set:
        // The two arguments are a name and a literal text, and the text is stored as is, not
        // looked up. The tag is skipped while output is off, so a "set" inside a false "if" has no
        // effect.
        if (args.size() == 2 && context.outputEnabled)
            context.newVariables.emplace_back(args[0], Value(args[1]));
        return {};
    case MarkerName::Other:
        break;
    }
    return {};
}

// There are two forms. "x in items [reversed]" walks a list, or a map's values in the map's order.
// "1 to 3 [reversed]" counts over an inclusive range whose bounds are literals or variables; its
// middle word may be anything but "in".
Value StandardMarkers::forMarker(const std::vector<std::string>& args, TemplateRange range,
                                 MarkerContext& context) {
    // With fewer than three arguments, the tag has no effect and opens no block.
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
        // A non-empty list is shared, and a non-empty map gives a new list of its values. Anything
        // else, including an empty collection, leaves elements null, and the loop does not run.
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
            // When reversed, position starts at the last element: three elements start at 2 and
            // count down to 0.
            entry.position = reversed ? entry.endIndex - 1 : 0;
        }
    } else {
        const NumericArgument start = argIsNumeric(args[0], true);
        const NumericArgument end = argIsNumeric(args[2], true);
        // An inverted range such as 5 to 1 does not run, even with "reversed". Reversed counting
        // starts at the end bound, so 1 to 3 reversed gives currentIndex 3, 2, 1.
        if (start.isNumeric && end.isNumeric && start.intValue <= end.intValue) {
            runs = true;
            entry.startIndex = start.intValue;
            entry.endIndex = end.intValue;
        }
    }

    // A block is started even for a loop that does not run, so the engine opens a block for "/for"
    // to close.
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
    // currentBlockInfo is set only inside a block of this handler. The "currentLoop" resolved at
    // this point is whatever was visible before this loop's own block exists.
    if (context.currentBlockInfo) {
        Value parentLoop = engine().resolveVariable("currentLoop");
        if (parentLoop.hasValue()) currentLoop->set("parentLoop", std::move(parentLoop));
    }
    // The engine stores these in the block it opens for this tag, so they disappear when that
    // block closes.
    context.newVariables.emplace_back("currentLoop", Value(std::move(currentLoop)));
    if (entry.elements)
        context.newVariables.emplace_back(entry.enumeratorVariable,
                                          (*entry.elements)[static_cast<std::size_t>(entry.position)]);
    m_forStack.push_back(std::move(entry));
    return {};
}

Value StandardMarkers::endForMarker(MarkerContext& context) {
    context.blockEnded = true;
    // blockEnded stays set on this early return, so the engine reports a "/for" that does not
    // close one of this handler's loops.
    if (m_forStack.empty() ||
        !currentBlockMatchesTopOfStack(context.currentBlockInfo, &m_forStack.back().markerRange))
        return {};
    LoopEntry& entry = m_forStack.back();
    // A loop that never ran ends here. Output is restored only if it was on at the "for".
    if (entry.disabledOutput) {
        if (entry.outputWasEnabled) context.outputEnabled = true;
        m_forStack.pop_back();
        return {};
    }
    const ValueMap& vars = *context.currentBlockInfo->vars;
    const Value* loopValue = vars.find("currentLoop");
    // Without its "currentLoop" map, the loop cannot advance, so it ends.
    if (vars.empty() || !loopValue || !loopValue->map()) {
        m_forStack.pop_back();
        return {};
    }

    Value element;
    if (entry.elements) {
        // The collection form advances by position and ends once it steps past either end. After
        // the third pass over three elements, position reaches 3.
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
    // Moving nextRange back is what repeats the body. The engine counts each backward jump against
    // its loop-pass limit.
    context.nextRange = entry.remainingRange;
    // currentIndex moves by one per pass in both forms. In the counting form the bound check above
    // runs before this step, so 1 to 3 makes passes at 1, 2 and 3.
    entry.currentIndex += entry.reversed ? -1 : 1;
    // The engine would store the new values in this block's own variables, where the names already
    // are (the innermost block holds a name first): they are replaced there directly. A "currentLoop"
    // map that nothing else holds is moved on in place rather than copied.
    Value* loopSlot = context.currentBlockInfo->vars->find("currentLoop");
    // When the map is shared, a changed copy is stored instead, so the other holders keep their
    // index.
    if (loopValue->map().use_count() == 1) {
        loopValue->map()->set("currentIndex", entry.currentIndex);
    } else {
        auto currentLoop = std::make_shared<ValueMap>(*loopValue->map());
        currentLoop->set("currentIndex", entry.currentIndex);
        *loopSlot = Value(std::move(currentLoop));
    }
    if (entry.elements) {
        // A dotted enumerator name is not a key of the block's map. It goes through newVariables,
        // so the engine writes into the path it names.
        Value* elementSlot = entry.enumeratorVariable.find('.') == std::string::npos
                                 ? context.currentBlockInfo->vars->find(entry.enumeratorVariable)
                                 : nullptr;
        if (elementSlot && elementSlot->hasValue())
            *elementSlot = std::move(element);
        else
            context.newVariables.emplace_back(entry.enumeratorVariable, std::move(element));
    }
    return {};
}

Value StandardMarkers::ifMarker(const std::vector<std::string>& args, TemplateRange range,
                                MarkerContext& context) {
    bool result = false;
    // One argument tests truth. Two arguments must be "not" (in any case) and a name; any other
    // pair is false. Three arguments are a comparison. Any other count leaves the tag without
    // effect and opens no block.
    if (args.size() == 1)
        result = argIsTrue(args[0]);
    else if (args.size() == 2)
        result = equalsIgnoringCase(args[0], "not") && !argIsTrue(args[1]);
    else if (args.size() == 3)
        result = evaluateComparison(args[0], args[1], args[2]);
    else
        return {};

    context.blockStarted = true;
    const bool outputWasOn = context.outputEnabled;
    // Output is switched off only when it was on. The entry's third field records that, and "else"
    // and "/if" act on output only when it is set.
    if (outputWasOn && !result) context.outputEnabled = false;
    m_ifStack.push_back({range, result, outputWasOn, false});
    return {};
}

bool StandardMarkers::evaluateComparison(const std::string& left, const std::string& opText,
                                         const std::string& right) const {
    const Operator op = operatorNamed(opText);
    switch (op) {
    case Operator::EqualsString:
    case Operator::NotEqualsString: {
        // Texts are compared where they are stored; other values by their text form.
        Value leftHolder, rightHolder;
        std::string leftForm, rightForm;
        // Each side gets its own holder and form, so the first side's text stays valid while the
        // second is looked up. An argument that names no variable is compared as literal text:
        // "name equalsstring guest" compares the value of name with "guest".
        auto textOf = [this](const std::string& arg, Value& holder, std::string& form) -> std::string_view {
            const Value* value = engine().findVariable(arg, holder);
            if (!value) return arg;
            if (const auto* text = value->text()) return *text;
            form = value->textForm();
            return form;
        };
        const bool equal = textOf(left, leftHolder, leftForm) == textOf(right, rightHolder, rightForm);
        return op == Operator::EqualsString ? equal : !equal;
    }
    case Operator::And:
        return argIsTrue(left) && argIsTrue(right);
    case Operator::Or:
        return argIsTrue(left) || argIsTrue(right);
    // An unknown operator makes the condition false.
    case Operator::Other:
        return false;
    default:
        break;
    }

    // Literals and integer-readable variables give their number. Any other variable with a value
    // counts as 1, and an unknown name counts as 0. So "items > 0" is true whenever items holds a
    // value with no integer reading.
    auto integerOf = [this](const std::string& arg) -> std::int64_t {
        const NumericArgument numeric = argIsNumeric(arg, true);
        if (numeric.isNumeric) return numeric.intValue;
        Value holder;
        return engine().findVariable(arg, holder) ? 1 : 0;
    };
    const std::int64_t a = integerOf(left);
    const std::int64_t b = integerOf(right);
    switch (op) {
    case Operator::Equal:
        return a == b;
    case Operator::NotEqual:
        return a != b;
    case Operator::Greater:
        return a > b;
    case Operator::Less:
        return a < b;
    case Operator::GreaterOrEqual:
        return a >= b;
    case Operator::LessOrEqual:
        return a <= b;
    case Operator::Remainder:
        // No remainder exists for a divisor of 0, and the smallest integer by -1 overflows: false.
        if (b == 0 || (b == -1 && a == std::numeric_limits<std::int64_t>::min())) return false;
        // This is true only for a positive remainder. C++ gives the remainder the dividend's sign,
        // so 7 % 3 is 1 (true), while 6 % 3 is 0 and -7 % 3 is -1 (both false).
        return a % b > 0;
    default:
        return false;
    }
}

// Each name is tried first as a filter, then as a marker. A name the registry knows as neither is
// skipped without an error. The engine keeps names that are already taken, so a loaded handler
// cannot replace them.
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
    // Cycles are keyed by the tag's location and length. Each cycle tag advances on its own, and
    // each loop pass over the same tag moves it on: "cycle odd even" gives odd, even, odd.
    auto [it, first] = m_cycles.try_emplace({range.location, range.length});
    CycleState& state = it->second;
    if (first) {
        state.value = args;
        state.lastIndex = 0;
        return Value(args.front());
    }
    const std::size_t next = state.lastIndex + 1;
    state.value = args;
    // Wraps to the first argument when the next index falls past the end, including when the
    // argument list has become shorter.
    state.lastIndex = next < args.size() ? next : 0;
    return Value(args[state.lastIndex]);
}

} // namespace vantrel
