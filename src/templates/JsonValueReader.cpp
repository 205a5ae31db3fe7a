/*
 * Parses JSON into template values through nlohmann's SAX interface. The parser calls Builder's
 * event methods in document order. Each object or array pushes a frame, and each finished one is
 * popped and filed in its parent, or becomes the result when no parent is left. A builder or
 * parser error stops parsing and leaves a reason for parse to pass on.
 */
#include "templates/JsonValueReader.h"

#include "templates/ValueMap.h"

#include <limits>
#include <nlohmann/json.hpp>
#include <vector>

namespace vantrel {

namespace {

// Builds the value tree straight from the parser's events, with an explicit stack: no recursion,
// so deeply nested input can not exhaust the call stack.
class Builder final : public nlohmann::json_sax<nlohmann::json> {
public:
    std::optional<Value> result;
    std::string error;

    // The flag lets add drop nulls from objects while still keeping them as elements of arrays.
    bool null() override { return add(Value(), true); }
    bool boolean(bool v) override { return add(Value(v)); }
    bool number_integer(number_integer_t v) override { return add(Value(static_cast<std::int64_t>(v))); }
    bool number_unsigned(number_unsigned_t v) override {
        // Unsigned numbers above the int64 range, such as 2^64-1, become reals and lose exact
        // digits; smaller ones stay integers.
        if (v <= static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max()))
            return add(Value(static_cast<std::int64_t>(v)));
        return add(Value(static_cast<double>(v)));
    }
    bool number_float(number_float_t v, const string_t&) override {
        return add(Value(static_cast<double>(v)));
    }
    bool string(string_t& v) override { return add(Value(std::move(v))); }
    bool binary(binary_t&) override {
        error = "binary values are not supported";
        return false;
    }
    bool start_object(std::size_t) override { return open(Value::newMap()); }
    bool key(string_t& k) override {
        // The key waits in the object's own frame until its value arrives through add or close.
        m_stack.back().key = std::move(k);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Value::newList()); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
        error = ex.what();
        return false;
    }

private:
    struct Frame {
        Value container;
        std::string key;
    };

    bool add(Value v, bool isNull = false) {
        if (m_stack.empty()) {
            result = std::move(v);
            return true;
        }
        Frame& top = m_stack.back();
        if (const auto& map = top.container.map()) {
            if (!isNull) map->set(top.key, std::move(v));
        } else {
            top.container.list()->push_back(std::move(v));
        }
        return true;
    }

    bool open(Value container) {
        // One frame per open container, so at most 256 levels nest and the 257th opening fails the
        // parse.
        if (m_stack.size() >= JsonValueReader::kMaxDepth) {
            error = "nesting deeper than " + std::to_string(JsonValueReader::kMaxDepth) + " levels";
            return false;
        }
        m_stack.push_back({std::move(container), {}});
        return true;
    }

    bool close() {
        // Popped before add so that the finished container lands in its parent rather than in
        // itself.
        Value done = std::move(m_stack.back().container);
        m_stack.pop_back();
        return add(std::move(done));
    }

    std::vector<Frame> m_stack;
};

} // namespace

std::optional<Value> JsonValueReader::parse(std::string_view json, std::string* error) {
    Builder builder;
    const bool ok =
        nlohmann::json::sax_parse(json.begin(), json.end(), &builder, nlohmann::json::input_format_t::json,
                                  /*strict=*/true, /*ignore_comments=*/false);
    if (!ok || !builder.result) {
        // A generic reason when parsing stopped without the builder recording one.
        if (error) *error = builder.error.empty() ? "invalid JSON" : builder.error;
        return std::nullopt;
    }
    return builder.result;
}

} // namespace vantrel
