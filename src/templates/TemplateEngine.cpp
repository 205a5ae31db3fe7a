/*
 * Runs a template. runLoop asks the matcher for the next tag in the remaining range and copies the
 * text before it while output is on. A marker goes to its registered handler through a
 * MarkerContext; an expression is resolved and its text form written, through a filter when one is
 * named. Handlers answer by opening or closing blocks (kept as a stack of BlockInfo with the
 * handler that opened each), switching output, moving the resume range back, or returning
 * variables for setValue. Names resolve through open blocks innermost first, then the run's
 * variables, then the globals.
 */
#include "templates/TemplateEngine.h"

#include "platform/Log.h"
#include "templates/ModelObject.h"
#include "templates/StandardFilters.h"
#include "templates/StandardMarkers.h"
#include "templates/TextFileDecoder.h"

#include <algorithm>
#include <charconv>

namespace vantrel {

namespace {

// The leading decimal digits of a name as a list index; none without digits or on overflow.
std::optional<std::size_t> leadingIndex(std::string_view name) {
    std::size_t index = 0;
    // from_chars reads the longest run of leading digits, so "3rd" gives 3. The first-character
    // check rejects a name that does not start with a digit, and a value too large for size_t
    // fails with result_out_of_range.
    const auto res = std::from_chars(name.data(), name.data() + name.size(), index);
    if (res.ec != std::errc() || name.empty() || name.front() < '0' || name.front() > '9')
        return std::nullopt;
    return index;
}

Value plainLookup(const Value& container, std::string_view name);

// A list answers a name with the list of its elements' answers. A list in which no element
// answers has no value, so that "list.0.name" falls through to the index walk.
Value projectList(const ValueList& list, std::string_view name) {
    // Each element's answer keeps its place, present or not, so the result has one entry per
    // element. A list of three records with a "name" key gives the three names.
    auto result = std::make_shared<ValueList>();
    result->reserve(list.size());
    bool anyAnswer = false;
    for (const auto& element : list) {
        Value answer = plainLookup(element, name);
        anyAnswer = anyAnswer || answer.hasValue();
        result->push_back(std::move(answer));
    }
    return anyAnswer ? Value(std::move(result)) : Value();
}

// A map answers by key, an object by property and a list by projection. Any other value has
// nothing to answer and yields an absent value.
Value plainLookup(const Value& container, std::string_view name) {
    if (const auto& map = container.map()) {
        const Value* entry = map->find(name);
        return entry ? *entry : Value();
    }
    if (const auto& object = container.object()) return object->valueForProperty(name).value_or(Value());
    if (const auto& list = container.list()) return projectList(*list, name);
    return {};
}

// Calls f on each dot-separated piece in order, empty pieces included: "a..b" gives "a", "", "b".
// f returning false stops the walk, and the result for the last piece is ignored.
template <class F> void forEachName(std::string_view path, F&& f) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = path.find('.', start);
        if (dot == std::string_view::npos) {
            f(path.substr(start));
            return;
        }
        if (!f(path.substr(start, dot - start))) return;
        start = dot + 1;
    }
}

std::string quotedName(std::string_view name) {
    return std::string("\"").append(name).append("\"");
}

} // namespace

std::unique_ptr<TemplateEngine> TemplateEngine::templateEngine() {
    return std::make_unique<TemplateEngine>();
}

// Because they are loaded first, the standard handlers keep their names; later loads never replace
// a registered name.
TemplateEngine::TemplateEngine() {
    loadMarker(std::make_shared<StandardMarkers>(*this));
    loadFilter(std::make_shared<StandardFilters>());
}

TemplateEngine::~TemplateEngine() = default;

void TemplateEngine::setMatcher(std::unique_ptr<TemplateMatcher> matcher) {
    // The running scan holds results of the current matcher.
    if (m_processing) {
        Log::warn("Template engine: the matcher can not be replaced during a run");
        return;
    }
    m_matcher = std::move(matcher);
}

void TemplateEngine::loadMarker(std::shared_ptr<TemplateMarker> marker) {
    if (!marker) return;
    bool registered = false;
    // try_emplace comes first in the expression so that it runs for every name, even after one has
    // registered. A handler with no free name is not kept, so it gets no end-of-run call.
    for (const auto& name : marker->markers())
        registered = m_markers.try_emplace(name, marker).second || registered;
    if (registered) m_markerHandlers.push_back(std::move(marker));
}

void TemplateEngine::loadFilter(std::shared_ptr<TemplateFilter> filter) {
    if (!filter) return;
    // A name that is already taken keeps its filter.
    for (const auto& name : filter->filters())
        m_filters.try_emplace(name, filter);
}

void TemplateEngine::setObject(Value object, std::string_view key) {
    m_globals->set(key, std::move(object));
}

void TemplateEngine::addEntriesFromDictionary(const ValueMap& entries) {
    for (const auto& [key, value] : entries)
        m_globals->set(key, value);
}

Value TemplateEngine::objectForKey(std::string_view key) const {
    return m_globals->get(key);
}

void TemplateEngine::reportError(TemplateErrorCode code, const std::string& message, bool continuing) {
    // Without a delegate, errors are dropped. Messages that stop the run get a "Fatal Error: "
    // prefix.
    if (!m_delegate) return;
    TemplateError error;
    error.code = static_cast<int>(code);
    error.description = continuing ? message : "Fatal Error: " + message;
    m_delegate->templateEngineEncounteredError(*this, error, continuing);
}

std::optional<std::string> TemplateEngine::processTemplateInFileAtPath(const std::filesystem::path& path,
                                                                       const ValueMap& variables) {
    auto text = TextFileDecoder::readFile(path);
    // A file that cannot be read gives no result and no error report.
    if (!text) return std::nullopt;
    return processTemplate(*text, variables);
}

std::optional<std::string> TemplateEngine::processTemplate(std::string_view templateText,
                                                           const ValueMap& variables) {
    // A handler that starts a run from inside a run would pull the state from under the outer one.
    if (m_processing) {
        Log::warn("Template engine: processTemplate called during a run");
        return std::nullopt;
    }

    // Per-run state is reset before the matcher check, so even a failed call leaves no blocks or
    // variables from an earlier run.
    m_openBlocksStack.clear();
    m_blockHandlers.clear();
    auto delimiters = std::make_shared<ValueMap>();
    delimiters->set("markerStart", m_markerStartDelimiter);
    delimiters->set("markerEnd", m_markerEndDelimiter);
    delimiters->set("expressionStart", m_expressionStartDelimiter);
    delimiters->set("expressionEnd", m_expressionEndDelimiter);
    delimiters->set("filter", m_filterDelimiter);
    auto engineInfo = std::make_shared<ValueMap>();
    engineInfo->set("delimiters", Value(std::move(delimiters)));
    m_globals->set("engine", Value(std::move(engineInfo)));
    // The boolean names and the "engine" map are set again at every run, so a value that setValue
    // wrote over them in an earlier run does not last.
    for (const char* name : {"true", "YES", "yes"})
        m_globals->set(name, true);
    for (const char* name : {"false", "NO", "no"})
        m_globals->set(name, false);
    m_outputDisabledCount = 0;
    m_templateContents = std::string(templateText);
    m_templateLength = m_templateContents.size();
    // The run writes its variables into this map through setValue, so the map is built with
    // deepCopy from the caller's variables.
    m_templateVariables = std::make_shared<ValueMap>(variables.deepCopy());
    m_remainingRange = {0, m_templateLength};
    m_literal = false;
    m_loopPasses = 0;

    if (!m_matcher) {
        reportError(TemplateErrorCode::NoMatcher, "No matcher has been configured for the template engine",
                    false);
        return std::nullopt;
    }

    // Keeps m_processing set for the whole scan and clears it on every exit, including an
    // exception, so later runs are not refused.
    struct RunGuard {
        bool& flag;
        explicit RunGuard(bool& f)
            : flag(f) {
            flag = true;
        }
        ~RunGuard() { flag = false; }
    } guard(m_processing);

    m_matcher->engineSettingsChanged();
    std::string output;
    output.reserve(m_templateLength);
    runLoop(output);
    // Reached after every normal return of runLoop, including the fatal stops, so handlers can
    // clear their per-run state.
    finishRun();
    return output;
}

void TemplateEngine::finishRun() {
    for (const auto& handler : m_markerHandlers)
        handler->engineFinishedProcessingTemplate();
    if (m_delegate) m_delegate->templateEngineFinishedProcessingTemplate(*this);
}

void TemplateEngine::runLoop(std::string& output) {
    const std::string& text = m_templateContents;
    while (m_remainingRange.location != TemplateRange::kNotFound) {
        // The limit is checked once per tag, so output can pass it by the text of one step before
        // the run stops.
        if (output.size() > m_limits.maxOutputBytes) {
            reportError(TemplateErrorCode::LimitExceeded,
                        "Template processing stopped: the output exceeds " +
                            std::to_string(m_limits.maxOutputBytes) + " bytes",
                        false);
            return;
        }

        const MatchInfo* tag = m_matcher->findFirstMarker(m_remainingRange);
        if (!tag) {
            // append(text, pos) copies from pos to the end of the template.
            if (outputOn() && m_remainingRange.location < m_templateLength)
                output.append(text, m_remainingRange.location);
            // Blocks still open at the end are reported as a continuing error that names each one,
            // outermost first.
            if (!m_openBlocksStack.empty()) {
                const std::size_t count = m_openBlocksStack.size();
                std::string names;
                for (const auto& block : m_openBlocksStack)
                    names += (names.empty() ? "" : ", ") + block.name;
                reportError(TemplateErrorCode::BlocksLeftOpen,
                            "Finished processing template, but " + std::to_string(count) +
                                (count == 1 ? " block was" : " blocks were") + " left open (" + names + ").",
                            true);
            }
            m_remainingRange.location = TemplateRange::kNotFound;
            break;
        }

        if (outputOn())
            output.append(text, m_remainingRange.location, tag->range.location - m_remainingRange.location);
        // The remaining range now starts right after this tag. A marker may still move it through
        // nextRange.
        m_remainingRange = {tag->range.end(), m_templateLength - tag->range.end()};

        if (tag->hasName() && tag->name == m_literalStartMarker) {
            // Inside a literal region, a second start marker is written out as text when output is
            // on. The region ends at the first end marker; there is no nesting count.
            if (!m_literal || !outputOn())
                m_literal = true;
            else
                output.append(text, tag->range.location, tag->range.length);
            continue;
        }
        if (tag->hasName() && tag->name == m_literalEndMarker) {
            m_literal = false;
            continue;
        }
        // Tags inside a literal region are copied verbatim only while output is on. With output
        // off they are processed as usual.
        if (m_literal && outputOn()) {
            output.append(text, tag->range.location, tag->range.length);
            continue;
        }

        Value value;
        // An expression's value where it is stored, when it need not be copied.
        const Value* found = nullptr;
        if (tag->type == MatchInfo::Type::Marker) {
            // Handlers are never unloaded, so a plain pointer stays valid through the call.
            TemplateMarker* handler = nullptr;
            if (auto it = m_markers.find(tag->name); it != m_markers.end()) handler = it->second.get();

            MarkerContext context;
            context.outputEnabled = outputOn();
            context.nextRange = m_remainingRange;
            // A name keeps its first handler, so the one that opened a block is remembered with it.
            if (handler && !m_openBlocksStack.empty() && m_blockHandlers.back() == handler)
                context.currentBlockInfo = &m_openBlocksStack.back();
            const bool outputWasEnabled = context.outputEnabled;
            if (handler) value = handler->markerEncountered(tag->name, tag->args, tag->range, context);

            // Only a change of output state counts: switching off raises m_outputDisabledCount and
            // switching on lowers it. The count never goes below zero or past UINT32_MAX.
            if (context.outputEnabled != outputWasEnabled) {
                if (context.outputEnabled) {
                    if (m_outputDisabledCount > 0) --m_outputDisabledCount;
                } else if (m_outputDisabledCount < UINT32_MAX) {
                    ++m_outputDisabledCount;
                }
            }
            const TemplateRange next = context.nextRange;
            // A range from a handler that leaves the template stops the run with a fatal error.
            // Comparing length with m_templateLength - location keeps the sum from overflowing.
            if (next.location > m_templateLength || next.length > m_templateLength - next.location) {
                reportError(TemplateErrorCode::InvalidResumeRange,
                            "Marker handler " + quotedName(tag->name) +
                                " specified an invalid range to resume processing from",
                            false);
                return;
            }
            // Every backward jump counts as a loop pass. A loop over three elements jumps back
            // twice.
            if (next.location < m_remainingRange.location && ++m_loopPasses > m_limits.maxLoopPasses) {
                reportError(TemplateErrorCode::LimitExceeded,
                            "Template processing stopped after " + std::to_string(m_limits.maxLoopPasses) +
                                " loop passes",
                            false);
                return;
            }
            m_remainingRange = next;

            bool blockPushed = false;
            // A marker that reports both is neither pushed nor popped, but its variables are still
            // stored below.
            if (context.blockStarted && context.blockEnded) {
                reportError(TemplateErrorCode::BlockStartedAndEnded,
                            "Marker " + quotedName(tag->name) +
                                " reported that a block simultaneously began and ended",
                            true);
            } else if (context.blockStarted) {
                auto endNames = handler->endMarkersForMarker(tag->name);
                if (endNames.empty()) {
                    reportError(TemplateErrorCode::MissingEndMarkers,
                                "Marker " + quotedName(tag->name) +
                                    " started a block but did not supply any suitable end-markers",
                                true);
                    // continue skips storing the marker's variables and writing its value.
                    continue;
                }
                if (m_openBlocksStack.size() >= m_limits.maxOpenBlocks) {
                    reportError(TemplateErrorCode::LimitExceeded,
                                "Template processing stopped: more than " +
                                    std::to_string(m_limits.maxOpenBlocks) + " nested blocks",
                                false);
                    return;
                }
                // The handler is pushed alongside the block, so a later tag's currentBlockInfo
                // goes only to the handler that opened the block.
                pushBlock(*tag, std::move(endNames));
                m_blockHandlers.push_back(handler);
                if (m_delegate) m_delegate->templateEngineBlockStarted(*this, m_openBlocksStack.back());
                blockPushed = true;
            } else if (context.blockEnded) {
                // A closing tag matches only if its handler opened the innermost block and the tag
                // is one of that block's end names. Otherwise the run stops after the report.
                const bool matches = context.currentBlockInfo &&
                                     (m_openBlocksStack.empty() ||
                                      std::ranges::find(m_openBlocksStack.back().endNames, tag->name) !=
                                          m_openBlocksStack.back().endNames.end());
                if (!matches) {
                    if (m_openBlocksStack.empty())
                        reportError(TemplateErrorCode::BlockEndMismatch,
                                    "Marker " + quotedName(tag->name) +
                                        " reported that a non-existent block ended",
                                    true);
                    else
                        reportError(TemplateErrorCode::BlockEndMismatch,
                                    "Marker " + quotedName(tag->name) +
                                        " reported that a block ended, but current block was started by " +
                                        quotedName(m_openBlocksStack.back().name) + " marker",
                                    true);
                    return;
                }
                if (m_delegate) m_delegate->templateEngineBlockEnded(*this, m_openBlocksStack.back());
                popBlock();
                m_blockHandlers.pop_back();
            }

            // Variables from a marker that opened a block go into that new block. The others go
            // through setValue, which updates them in place first.
            for (auto& [name, newValue] : context.newVariables)
                setValue(std::move(newValue), name, blockPushed);

            // An unknown marker name is reported after the tag is handled, and the run goes on.
            if (!handler)
                reportError(TemplateErrorCode::InvalidMarker,
                            quotedName(tag->name) + " is not a valid marker", true);
        } else {
            // A tag without a name resolves to nothing. The error is reported only where the tag
            // would have been written.
            if (tag->hasName()) found = findVariable(tag->name, value);
            if (!found && outputOn())
                reportError(TemplateErrorCode::InvalidVariable,
                            quotedName(tag->name) + " is not a valid variable", true);
        }
        // A value returned by a marker is written like an expression's value.
        if (!found && value.hasValue()) found = &value;

        if (found && outputOn()) {
            if (tag->filter) {
                // An unknown filter name leaves the value unfiltered.
                if (auto it = m_filters.find(*tag->filter); it != m_filters.end()) {
                    Value filtered = it->second->filterInvoked(*tag->filter, tag->filterArgs, *found);
                    value = std::move(filtered);
                    found = &value;
                }
            }
            found->appendTextForm(output);
        }
    }
}

void TemplateEngine::pushBlock(const MatchInfo& tag, std::vector<std::string> endNames) {
    // Blocks open and close at every pass of a loop: their infos and variable maps are reused.
    if (m_spareBlocks.empty()) {
        m_openBlocksStack.emplace_back();
    } else {
        m_openBlocksStack.push_back(std::move(m_spareBlocks.back()));
        m_spareBlocks.pop_back();
    }
    BlockInfo& block = m_openBlocksStack.back();
    block.name = tag.name;
    block.endNames = std::move(endNames);
    block.args.assign(tag.args.begin(), tag.args.end());
    block.startMarkerRange = tag.range;
}

void TemplateEngine::popBlock() {
    BlockInfo& block = m_openBlocksStack.back();
    // A variable map that anyone else still holds (a delegate, a value) is left to them.
    if (block.vars && block.vars.use_count() == 1) {
        // The map is cleared, so a recycled block starts with no variables.
        block.vars->clear();
        m_spareBlocks.push_back(std::move(block));
    }
    m_openBlocksStack.pop_back();
}

// Returning the local holder moves it out, while a value stored in a map is copied.
Value TemplateEngine::resolveVariable(std::string_view path) const {
    Value holder;
    const Value* found = findVariable(path, holder);
    if (!found) return {};
    if (found == &holder) return holder;
    return *found;
}

VariableLookup TemplateEngine::valueForVariable(std::string_view path) const {
    VariableLookup lookup;
    // Also fills parent and parentKey, which setValue needs in order to write into a path.
    lookup.value = lookupPath(path, &lookup);
    return lookup;
}

// Returning the address of the container's owning pointer lets lookupPath start its walk from the
// container itself.
const ValueMapPtr* TemplateEngine::containerOf(std::string_view first, const Value*& firstValue) const {
    // Open blocks first, innermost outward, so that a loop variable is seen even when the caller's
    // variables hold the same name; then the run's variables, then the globals.
    for (auto it = m_openBlocksStack.rbegin(); it != m_openBlocksStack.rend(); ++it)
        if ((firstValue = it->vars->find(first))) return &it->vars;
    if ((firstValue = m_templateVariables->find(first))) return &m_templateVariables;
    if ((firstValue = m_globals->find(first))) return &m_globals;
    return nullptr;
}

const Value* TemplateEngine::findVariable(std::string_view path, Value& holder) const {
    const std::size_t firstDot = path.find('.');
    const std::string_view first = path.substr(0, firstDot);
    const Value* firstValue = nullptr;
    if (!containerOf(first, firstValue)) return nullptr;
    // A single name is answered by a pointer into its map, with no copy. An entry without a value
    // counts as not found.
    if (firstDot == std::string_view::npos) return firstValue->hasValue() ? firstValue : nullptr;

    // Maps are walked by reference; a value made on the way (a list projection, an object property)
    // goes into the caller's holder. Each made value holds what it needs, so the next step may
    // replace the one it was made from.
    const Value* current = firstValue;
    bool found = current->hasValue();
    if (found) {
        forEachName(path.substr(firstDot + 1), [&](std::string_view name) {
            if (const auto& map = current->map()) {
                const Value* entry = map->find(name);
                found = entry && entry->hasValue();
                if (found) current = entry;
                return found;
            }
            Value value = plainLookup(*current, name);
            found = value.hasValue();
            if (found) {
                holder = std::move(value);
                current = &holder;
            }
            return found;
        });
    }
    if (found) return current;
    // When the plain walk fails, lookupPath tries again with list indexes. "orders.1.total" fails
    // above because the records in orders hold no key "1"; the index walk finds it as the total of
    // element 1.
    holder = lookupPath(path, nullptr);
    return holder.hasValue() ? &holder : nullptr;
}

// When a value is found, details get the value's parent and the last name of the path.
Value TemplateEngine::lookupPath(std::string_view path, VariableLookup* details) const {
    const std::string_view first = path.substr(0, path.find('.'));
    const Value* firstValue = nullptr;
    const ValueMapPtr* container = containerOf(first, firstValue);
    if (!container) return {};

    // A single name is returned as stored, and its parent is the container map itself.
    const bool singleName = first.size() == path.size();
    if (singleName) {
        if (details && firstValue->hasValue()) {
            details->parent = Value(*container);
            details->parentKey = std::string(first);
        }
        return *firstValue;
    }

    // The whole path, name by name.
    Value parent;
    // The walk starts at the container, so the first name is looked up in it again, like every
    // later name.
    Value current(*container);
    std::string_view lastName;
    forEachName(path, [&](std::string_view name) {
        parent = std::move(current);
        current = plainLookup(parent, name);
        lastName = name;
        return current.hasValue();
    });
    if (current.hasValue()) {
        if (details) {
            details->parent = std::move(parent);
            details->parentKey = std::string(lastName);
        }
        return current;
    }

    // Again, stepping into list elements by index where a name is not found.
    parent = Value();
    // This walk reads a name as an index only when it finds nothing, so a name that a list answers
    // by projection stays a projection.
    current = Value(*container);
    forEachName(path, [&](std::string_view name) {
        Value next = plainLookup(current, name);
        if (next.isAbsent()) {
            const auto& list = current.list();
            const auto index = leadingIndex(name);
            // An index past the end leaves the step without a value, and the walk stops.
            if (list && index && *index < list->size()) next = (*list)[*index];
        }
        parent = std::move(current);
        current = std::move(next);
        lastName = name;
        return current.hasValue();
    });
    if (current.hasValue() && details) {
        details->parent = std::move(parent);
        details->parentKey = std::string(lastName);
    }
    return current;
}

void TemplateEngine::setValue(Value value, std::string_view variable, bool forceCurrentStackFrame) {
    // With forceCurrentStackFrame, both searches are skipped and the value goes into the innermost
    // block.
    if (!forceCurrentStackFrame && variable.find('.') == std::string_view::npos) {
        // One name: replace it in place in the first container that holds it (loops do this at
        // every pass), without the copies of a full look-up.
        Value* existing = nullptr;
        // The search order matches containerOf: innermost block first, then the run's variables,
        // then the globals.
        for (auto it = m_openBlocksStack.rbegin(); it != m_openBlocksStack.rend() && !existing; ++it)
            existing = it->vars->find(variable);
        if (!existing) existing = m_templateVariables->find(variable);
        if (!existing) existing = m_globals->find(variable);
        if (existing && existing->hasValue()) {
            // isSameAs skips the assignment when the stored value already is the new one.
            if (!existing->isSameAs(value)) *existing = std::move(value);
            return;
        }
    } else if (!forceCurrentStackFrame) {
        // A dotted path is written through its parent: a list element by index, a map entry by
        // key, or an object property.
        VariableLookup found = valueForVariable(variable);
        if (found.value.hasValue()) {
            if (found.value.isSameAs(value)) return;
            if (const auto& list = found.parent.list()) {
                const auto index = leadingIndex(found.parentKey);
                // An index out of range writes nothing.
                if (index && *index < list->size()) (*list)[*index] = std::move(value);
            } else if (const auto& map = found.parent.map()) {
                map->set(found.parentKey, std::move(value));
            } else if (const auto& object = found.parent.object()) {
                object->setValueForProperty(found.parentKey, value); // read-only properties stay as they are
            }
            return;
        }
    }
    // A new name, a path that does not resolve, or a forced store goes into the innermost block,
    // or into the run's variables when no block is open. A dotted text is stored as one key, dots
    // included.
    const ValueMapPtr& target =
        m_openBlocksStack.empty() ? m_templateVariables : m_openBlocksStack.back().vars;
    target->set(variable, std::move(value));
}

} // namespace vantrel
