// Windows: no shaping engine or subsetter is built into this program yet, so
// no installed face is offered and every character outside the standard
// fonts is drawn as a placeholder box (and counted) by the PDF writer.
#include "fonts/font_source.h"

namespace murmuro {

struct FontSource::Impl {};

FontSource::FontSource() : impl_(std::make_unique<Impl>()) {}
FontSource::~FontSource() = default;

int FontSource::faceFor(char32_t, bool, int) { return -1; }
std::uint16_t FontSource::glyphOf(int, char32_t) { return 0; }
std::vector<ShapedGlyph> FontSource::shape(int, std::u32string_view, bool) { return {}; }
double FontSource::advance(int, std::uint16_t) { return 0; }
FaceMetrics FontSource::metrics(int) { return {}; }
std::string FontSource::subset(int, const std::vector<std::uint16_t>&) { return ""; }

}  // namespace murmuro
