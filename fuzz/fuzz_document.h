// documentFromBytes: turns fuzz input into a Document that no Markdown text
// could produce, so the writers see every kind, any indent or number, and
// runs with any bytes and styles.
//
// Each line of the input is one block: its first byte picks the kind by its
// name through blockKindNamed (a few values give an unknown name, whose line
// is left out), its second the
// style, indent and number; the rest is runs separated by \x01 bytes, made valid UTF-8 as the model
// requires (control characters are kept: writers must cope with them).
#pragma once

#include <cstddef>
#include <cstdint>

#include "document/document.h"

namespace murmuro {

Document documentFromBytes(const uint8_t* data, size_t size);

}  // namespace murmuro
