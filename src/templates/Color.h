#pragma once

#include "templates/ModelObject.h"

#include <array>
#include <memory>
#include <optional>
#include <string>

namespace vantrel {

// A colour as templates carry it (written out by the "color_format" filter). Components are
// kept between 0 and 1; a pattern colour (an image) has no RGB components.
class Color final : public ModelObject {
public:
    enum class Space { Rgb, Gray, Pattern };

    static std::shared_ptr<Color> rgb(double red, double green, double blue, double alpha = 1.0);
    static std::shared_ptr<Color> gray(double white, double alpha = 1.0);
    static std::shared_ptr<Color> pattern(std::string imageName);

    Space space() const { return m_space; }
    // Red, green and blue in the calibrated RGB space; none for a pattern.
    std::optional<std::array<double, 3>> rgbComponents() const;
    double alpha() const { return m_alpha; }

    // Properties "red", "green", "blue", "alpha" (none for a pattern's components).
    std::optional<Value> valueForProperty(std::string_view name) const override;
    std::string description() const override;

private:
    Color(Space space, std::array<double, 3> components, double alpha, std::string imageName);

    Space m_space;
    std::array<double, 3> m_components;
    double m_alpha;
    std::string m_imageName;
};

} // namespace vantrel
