// Fuzzes the hiding of personal details. The first byte chooses the kinds
// (one bit each: e-mail, phone, card, IBAN, words); the rest is the text,
// with a fixed list of names, hidden as plain text and as Markdown. Beyond
// not crashing, the hidden text is valid UTF-8, the Markdown reader reads
// it, and with cards on no run of 13 to 19 digits that passes the Luhn
// check is left (found here by trying every run of whole groups, not by the
// finder), nor with e-mail on an address.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"
#include "document/markdown.h"
#include "export/detail_finders.h"
#include "export/hide_details.h"

using namespace murmuro;

namespace {

// How one group of digits is joined to the next: 's' by one space, 'h' by
// one hyphen, 0 by anything else.
char joinAt(std::string_view text, std::size_t pos, std::size_t& next) {
  next = pos;
  const char32_t c = decodeUTF8(text, next);
  char kind = 0;
  if (c == ' ' || c == 0xA0 || c == 0x2009 || c == 0x202F || c == 0x3000) kind = 's';
  if (c == '-' || (c >= 0x2010 && c <= 0x2013) || c == 0xFF0D) kind = 'h';
  std::size_t length = 0;
  return kind != 0 && digitAt(text, next, length) >= 0 ? kind : 0;
}

// Whether some run of whole digit groups joined all by single spaces or all
// by single hyphens holds 13 to 19 digits that pass the Luhn check.
bool holdsCard(std::string_view text) {
  struct Group {
    std::vector<std::uint8_t> digits;
    char join = 0;  // how it is joined to the group before
  };
  std::vector<Group> groups;
  char pendingJoin = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t length = 0;
    if (digitAt(text, pos, length) < 0) {
      std::size_t next = 0;
      pendingJoin = groups.empty() ? 0 : joinAt(text, pos, next);
      if (pendingJoin == 0) groups.push_back({});  // an empty group breaks every run
      pos = pendingJoin != 0 ? next : pos + 1;
      continue;
    }
    Group g;
    g.join = pendingJoin;
    for (int d; (d = digitAt(text, pos, length)) >= 0; pos += length) {
      g.digits.push_back(static_cast<std::uint8_t>(d));
    }
    groups.push_back(std::move(g));
    pendingJoin = 0;
  }
  for (std::size_t s = 0; s < groups.size(); ++s) {
    std::vector<std::uint8_t> digits;
    for (std::size_t e = s; e < groups.size() && digits.size() <= 19; ++e) {
      if (groups[e].digits.empty()) break;
      if (e > s && (groups[e].join == 0 || (e > s + 1 && groups[e].join != groups[s + 1].join))) {
        break;
      }
      digits.insert(digits.end(), groups[e].digits.begin(), groups[e].digits.end());
      if (digits.size() >= 13 && digits.size() <= 19 && passesLuhn(digits.data(), digits.size())) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  HideChoice choice;
  choice.email = data[0] & 1;
  choice.phone = data[0] & 2;
  choice.card = data[0] & 4;
  choice.iban = data[0] & 8;
  choice.words = data[0] & 16;
  choice.wordLines = "Anna\nAnna Berg\nstraße\n王明\nสมชาย\n4111\n";
  const DetailHider hider(choice);
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

  HiddenCounts counts;
  // As a title is hidden, and as a summary is, its markers escaped where
  // they could read as a link's brackets.
  for (const std::string& hidden : {hider.hide(text, counts), hider.hideMarkdown(text, counts)}) {
    if (!isValidUTF8(hidden)) abort();
    if (choice.card && holdsCard(hidden)) abort();
    if (choice.email) {
      std::vector<DetailSpan> left;
      findEmails(hidden, left);
      if (!left.empty()) abort();
    }
    (void)parseMarkdown(hidden, 1);
    (void)parseInline(hidden);
  }
  return 0;
}
