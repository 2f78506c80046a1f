/*
 * Cuts the input into views at NUL bytes, then builds each item from one control byte and four
 * text fields. No input is refused: absent control bytes count as zero, and a last item short of
 * fields is dropped. The views borrow the caller's bytes, while the texts returned are copies made
 * valid UTF-8.
 */
#include "fuzz/fuzz_items.h"

#include <string_view>

#include "base/timestamp.h"
#include "base/utf8.h"

namespace murmuro::fuzz {
namespace {

constexpr std::size_t kMostItems = 8;
constexpr std::string_view kSources[] = {"Bee", "Fieldy", "Pocket"};
constexpr std::string_view kKinds[] = {"Conversation", "Recording", "Daily summary"};

// The fields of `in` split at `separator`, each made valid UTF-8.
std::vector<std::string> split(std::string_view in, char separator) {
  // Empty pieces are kept, so n separators give n + 1 strings and an empty input gives one empty
  // string. Callers therefore test for an empty field first.
  std::vector<std::string> out;
  for (;;) {
    const std::size_t at = in.find(separator);
    out.push_back(validUTF8(in.substr(0, at)));
    if (at == std::string_view::npos) return out;
    in.remove_prefix(at + 1);
  }
}

}  // namespace

FuzzItems itemsFromBytes(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> fields;
  for (std::size_t from = 0;;) {
    const std::size_t at = in.find('\0', from);
    fields.push_back(in.substr(from, at == std::string_view::npos ? at : at - from));
    if (at == std::string_view::npos) break;
    from = at + 1;
  }
  FuzzItems out;
  // The loop above pushes at least one field even for empty input, so index 0 exists.
  const std::string_view control = fields[0];
  out.flags = control.empty() ? 0 : static_cast<uint8_t>(control[0]);
  if (fields.size() > 1 && !fields[1].empty()) out.tags = split(fields[1], '\x01');
  // 9:00 UTC on the first of the month, in the local zone.
  const Timestamp first = inLocalZone(fromCivil(2025, 3, 1, 9, 0, 0, 0, 0));
  // Item k uses fields 2 + 4k to 5 + 4k, so the first item needs six fields and the second ten.
  for (std::size_t k = 0; 2 + 4 * k + 3 < fields.size() && k < kMostItems; ++k) {
    // One byte drives every choice. For k = 0, 0x1A (26) gives Pocket (26 % 3 = 2), Daily summary
    // (8 % 3 = 2), a start 7 hours after first, and, as bit 3 is set, an end.
    const uint8_t c = 1 + k < control.size() ? static_cast<uint8_t>(control[1 + k]) : 0;
    Item item;
    item.key = "fuzz:" + std::to_string(k);
    item.source = kSources[c % 3];
    item.kind = kKinds[(c / 3) % 3];
    item.title = validUTF8(fields[2 + 4 * k]);
    item.id = validUTF8(fields[3 + 4 * k]);
    item.summary = validUTF8(fields[4 + 4 * k]);
    if (!fields[5 + 4 * k].empty()) item.actionItems = split(fields[5 + 4 * k], '\x01');
    // Bits 4 to 7: the start, from a few hours to weeks apart, or unknown.
    if ((c >> 4) != 15) {
      // The extra k minutes keep items with equal upper bits from starting together.
      item.start = inLocalZone(plusSeconds(first, (c >> 4) * 7 * 3600 + 60 * k));
      if (c & 8) item.end = inLocalZone(plusSeconds(item.start, 25 * 60));
    }
    out.items.push_back(std::move(item));
  }
  return out;
}

}  // namespace murmuro::fuzz
