// Hiding personal details before anything reaches the disk: the kinds the
// user chose are found in an item's texts (title, short summary, summary,
// action items) and each found span becomes the marker of its kind:
// "[e-mail]", "[phone]", "[card]", "[IBAN]", "[hidden]" (a word of the
// user's list). Only the span's own bytes change, so the Markdown around it
// stays as it was ("**Anna**" becomes "**[hidden]**"); the result is valid
// UTF-8 whatever the input.
//
// A `DetailHider` is made once per export from the user's choice and is
// then immutable: safe to use from any number of threads at once.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export/assemble.h"
#include "export/detail_finders.h"
#include "export/word_list.h"
#include "sources/item.h"

namespace murmuro {

// Which kinds to hide, and the user's words and names, one a line.
struct HideChoice {
  bool email = false;
  bool phone = false;
  bool card = false;
  bool iban = false;
  bool words = false;
  std::string wordLines;
};

// The marker that stands for a hidden detail of `kind`.
std::string_view markerOf(DetailKind kind);

// The kind's name in settings, on the command line and in replies: "email",
// "phone", "card", "iban", "words".
std::string_view kindName(DetailKind kind);

// The kind of the name `name` (as kindName gives it, in any letter case),
// or nothing.
std::optional<DetailKind> kindNamed(std::string_view name);

// The choice of the kinds named in `names` ("all" stands for every kind;
// names of no kind are passed over), with the user's words and names.
HideChoice hideChoiceOf(const std::vector<std::string>& names, std::string wordLines);

// The names of the kinds `choice` hides, in DetailKind order, and of those
// it leaves shown.
std::vector<std::string> hiddenKindNames(const HideChoice& choice);
std::vector<std::string> shownKindNames(const HideChoice& choice);

// Every kind but those named in `shown`, with the user's words and names.
HideChoice hideChoiceShowing(const std::vector<std::string>& shown, std::string wordLines);

// How many details of each kind were hidden, indexed by DetailKind.
struct HiddenCounts {
  std::array<std::size_t, kDetailKindCount> byKind{};

  std::size_t total() const;
  std::size_t& operator[](DetailKind kind) { return byKind[static_cast<std::size_t>(kind)]; }
  std::size_t operator[](DetailKind kind) const { return byKind[static_cast<std::size_t>(kind)]; }
  HiddenCounts& operator+=(const HiddenCounts& other);
};

// "Hid 12 personal details in 5 conversations: 3 e-mail addresses, 9 phone
// numbers." with the kinds found, or "No personal details found to hide."
std::string hiddenSentence(const HiddenCounts& counts, std::size_t conversations);

class DetailHider {
 public:
  explicit DetailHider(const HideChoice& choice);

  // Whether any kind is chosen (with "words", a list that is not empty).
  bool active() const;

  // The details in `text`, in order and never overlapping: where the spans
  // of two kinds overlap they become one, of the kind that starts first
  // (the longer one when both start together), so nothing any kind found is
  // left showing.
  std::vector<DetailSpan> find(std::string_view text) const;

  // `text` with every detail replaced by its marker, counted into `counts`.
  std::string hide(std::string_view text, HiddenCounts& counts) const;

  // The same for a text read as Markdown (a summary, a short summary, an
  // action item), where a marker that could be read as a link's brackets
  // has them escaped ("\[phone\](office)"): one followed by "(", or
  // within brackets opened before it ("[call \[phone\]](tel:…)"). So
  // every marker reads back as itself.
  std::string hideMarkdown(std::string_view text, HiddenCounts& counts) const;

  // `item` with its title, summaries and action items hidden.
  Item hideItem(const Item& item, HiddenCounts& counts) const;

  // What hideItem would hide in `item`, without making the copy.
  HiddenCounts countIn(const Item& item) const;

  // `text` with each detail wrapped for the preview: U+E000, the kind's
  // name, U+E001, the detail as written, U+E002. These characters of the
  // private use area stand in no item's text; bad UTF-8 becomes U+FFFD.
  std::string markDetails(std::string_view text) const;

  // `item` with each detail of its title, summaries and action items
  // wrapped as markDetails does, for the preview.
  Item markItem(const Item& item) const;

  // Copies of `items` with their details hidden, in the same order, made
  // side by side on the bounded pool, and what was hidden in each.
  struct Hidden {
    std::vector<Item> items;
    std::vector<HiddenCounts> counts;
  };
  Hidden hideItems(const ItemRefs& items) const;

 private:
  std::string hideAs(std::string_view text, HiddenCounts& counts, bool markdown) const;

  HideChoice choice_;
  WordList words_;
};

}  // namespace murmuro
