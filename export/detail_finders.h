// Finders of the personal details an export can hide: e-mail addresses,
// and phone numbers, payment card numbers and IBANs, in a text's UTF-8
// bytes.
//
// Each finder reads the text once, left to right, in time linear in its
// length (no regular expressions: every step looks back or ahead a bounded
// way, or never again over what it passed), and appends the spans it finds
// in order, none overlapping another of its own. Bad UTF-8 reads as U+FFFD.
// Pure functions; thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace murmuro {

// The kinds of detail, in the order the counts and the settings list them.
enum class DetailKind : std::uint8_t { kEmail, kPhone, kCard, kIban, kWord };
inline constexpr std::size_t kDetailKindCount = 5;

// The bytes [begin, end) of a text that hold one detail of `kind`.
struct DetailSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
  DetailKind kind = DetailKind::kEmail;
};

// E-mail addresses: a local part of letters, digits and ". _ % + - '"
// starting with a letter or digit, "@", and a domain of two or more labels
// (letters of any script, digits, hyphens; the ideographic full stops
// separate them too) ending in a top-level label of letters or "xn--". The
// user name of a web address ("https://ann@example.com/", "//ann:pw@host")
// signs in at that host and is no address; an address in a link's path or
// query, or after "mailto:", is one, with its "@" written as "%40" too
// (then a user name may be one: "https://ann%40example.com@host/").
void findEmails(std::string_view text, std::vector<DetailSpan>& out);

// What findNumbers looks for.
struct NumberKinds {
  bool phones = false;
  bool cards = false;
  bool ibans = false;
};

// Numbers written in digits of any of ASCII, Arabic-Indic, Persian,
// Devanagari and full width, in groups with the separators people write
// (a space, ".", "-", "/", parentheses, a leading "+"):
// - payment cards: 13 to 19 digits, alone or in groups joined by single
//   spaces or by single hyphens, that pass the Luhn check;
// - phone numbers: 7 to 15 digits (a longer run is taken in pieces at its
//   spaces), neither a date, a year or a range of years, a decimal,
//   thousands or version number, a sum of money, an order number ("#",
//   "No."), a percentage, nor part of a word;
// - IBANs: two letters, two check digits and 11 to 30 letters and digits,
//   written whole or in groups of four joined by single spaces, that pass
//   the ISO 7064 mod-97 check.
// An IBAN wins over the numbers in it, a card over a phone number in the
// same digits.
void findNumbers(std::string_view text, const NumberKinds& kinds, std::vector<DetailSpan>& out);

// The value of the decimal digit at text[pos] in any of the scripts above,
// with its length in bytes; -1 when no such digit starts there.
int digitAt(std::string_view text, std::size_t pos, std::size_t& length);

// Whether the digits pass the Luhn check of payment cards.
bool passesLuhn(const std::uint8_t* digits, std::size_t count);

}  // namespace murmuro
