// itemsFromBytes: turns fuzz input into items such as a fetch stores, for
// the targets that feed the export path: texts of any bytes (made valid
// UTF-8, as the service readers make them), any number of action items,
// starts spread over a month (or unknown), ends known or not, and front
// matter tags.
//
// The input is fields separated by NUL bytes. The first field is control
// bytes: byte 0 flags for the target, byte 1 + k the source, kind and time
// of item k. The second is the tags, separated by \x01. Then every four
// fields make one item: title, id, summary, and its action items separated
// by \x01. At most eight items.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sources/item.h"

namespace murmuro::fuzz {

struct FuzzItems {
  std::uint8_t flags = 0;
  std::vector<std::string> tags;
  std::vector<Item> items;  // keys "fuzz:0", "fuzz:1", ...
};

FuzzItems itemsFromBytes(const uint8_t* data, size_t size);

}  // namespace murmuro::fuzz
