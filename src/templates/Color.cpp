/*
 * Colour values for templates. The constructor runs every component and the alpha through
 * clampUnit, so stored values lie in 0 to 1 and NaN becomes 0. A grey keeps its level as equal
 * red, green and blue. A pattern keeps only its image name: rgbComponents withholds its
 * components, and so does the property lookup.
 */
#include "templates/Color.h"

#include "templates/Value.h"

#include <algorithm>
#include <cmath>

namespace vantrel {

namespace {

// NaN and out-of-range components would make the hexadecimal form meaningless.
double clampUnit(double c) {
    // For example 1.3 becomes 1 and -0.2 becomes 0.
    return std::isnan(c) ? 0.0 : std::clamp(c, 0.0, 1.0);
}

} // namespace

Color::Color(Space space, std::array<double, 3> components, double alpha, std::string imageName)
    : m_space(space)
    , m_components(components)
    , m_alpha(clampUnit(alpha))
    , m_imageName(std::move(imageName)) {
    for (auto& c : m_components)
        c = clampUnit(c);
}

std::shared_ptr<Color> Color::rgb(double red, double green, double blue, double alpha) {
    return std::shared_ptr<Color>(new Color(Space::Rgb, {red, green, blue}, alpha, {}));
}

std::shared_ptr<Color> Color::gray(double white, double alpha) {
    return std::shared_ptr<Color>(new Color(Space::Gray, {white, white, white}, alpha, {}));
}

std::shared_ptr<Color> Color::pattern(std::string imageName) {
    return std::shared_ptr<Color>(new Color(Space::Pattern, {0, 0, 0}, 1.0, std::move(imageName)));
}

std::optional<std::array<double, 3>> Color::rgbComponents() const {
    if (m_space == Space::Pattern) return std::nullopt;
    return m_components;
}

std::optional<Value> Color::valueForProperty(std::string_view name) const {
    // Alpha is answered before the pattern check, so a pattern still gives its alpha of 1.
    if (name == "alpha") return Value(m_alpha);
    const auto rgbValues = rgbComponents();
    if (!rgbValues) return std::nullopt;
    if (name == "red") return Value((*rgbValues)[0]);
    if (name == "green") return Value((*rgbValues)[1]);
    if (name == "blue") return Value((*rgbValues)[2]);
    return std::nullopt;
}

std::string Color::description() const {
    if (m_space == Space::Pattern) return "<pattern color " + m_imageName + ">";
    // Other colours print the three components and then the alpha, space-separated, each in the
    // value's text form.
    std::string out = "<color ";
    for (double c : m_components) {
        Value(c).appendTextForm(out);
        out += ' ';
    }
    Value(m_alpha).appendTextForm(out);
    out += '>';
    return out;
}

} // namespace vantrel
