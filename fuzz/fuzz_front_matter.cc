// Fuzzes the YAML front matter of Markdown files on items built from the
// input (fuzz_items.h), read back by libyaml. Beyond not crashing: the
// block is one mapping; every text reads back as the item holds it, as a
// double-quoted scalar; the lists hold the action items and titles in
// order; the tags are clean, each once, and the defaults when none are set.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "export/assemble.h"
#include "export/front_matter.h"
#include "fuzz/front_matter_read.h"
#include "fuzz/fuzz_items.h"
#include "fuzz/writer_checks.h"

using namespace murmuro;
using namespace murmuro::fuzz;

namespace {

// Ends the run through fail when the key is absent, so callers need no test of their own. The
// reference points into fm and lasts only as long as that map does.
const YamlValue& member(const FrontMatterMap& fm, const std::string& key) {
  auto it = fm.find(key);
  if (it == fm.end()) fail(("front matter: no " + key).c_str());
  return it->second;
}

// Quoting is checked as well as content, because a plain scalar such as 12 or true has the same
// text yet may be taken by a YAML reader for a number or a boolean.
void expectText(const FrontMatterMap& fm, const std::string& key, const std::string& want) {
  const YamlValue& v = member(fm, key);
  if (v.isList || !v.quoted) fail(("front matter: " + key + " is not a quoted text").c_str());
  if (v.text != want) fail(("front matter: " + key + " does not read back").c_str());
}

// Order and repeats count in the comparison, and an empty want still requires the key to be there
// as a list.
void expectList(const FrontMatterMap& fm, const std::string& key,
                const std::vector<std::string>& want) {
  const YamlValue& v = member(fm, key);
  if (!v.isList || v.list != want) fail(("front matter: " + key + " does not read back").c_str());
}

// A non-empty defaults asks for exactly those tags in that order. An empty one means the input set
// its own tags, whose cleaned form is not predicted here: each must only be unchanged by another
// noteTag and differ from those before it. No tags at all passes then.
void checkTags(const FrontMatterMap& fm, const std::vector<std::string>& defaults) {
  const std::vector<std::string>& tags = member(fm, "tags").list;
  if (!defaults.empty()) {
    if (tags != defaults) fail("front matter: default tags");
    return;
  }
  for (std::size_t i = 0; i < tags.size(); ++i) {
    if (tags[i].empty() || noteTag(tags[i]) != tags[i]) fail("front matter: a tag not clean");
    for (std::size_t j = 0; j < i; ++j) {
      if (tags[j] == tags[i]) fail("front matter: a tag twice");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const FuzzItems in = itemsFromBytes(data, size);
  const FrontMatterOptions options{.tags = in.tags, .lists = (in.flags & 1) != 0};
  for (const Item& item : in.items) {
    const FrontMatterMap fm = readFrontMatter(itemFrontMatter(item, options) + "# body\n");
    expectText(fm, "title", item.title);
    expectText(fm, "source", item.source);
    expectText(fm, "kind", item.kind);
    expectText(fm, "id", item.id);
    // A zero start stands for unknown, so each key must be present exactly when the item has that
    // time.
    if (fm.contains("start") != !item.start.isZero() || fm.contains("end") != item.end.has_value())
      fail("front matter: start or end");
    if (options.lists) expectList(fm, "action_items", item.actionItems);
    // With no tags set, an item from Bee must carry conversation and bee; otherwise the empty list
    // selects the other mode of checkTags.
    checkTags(fm, options.tags.empty()
                      ? std::vector<std::string>{"conversation", lowerASCII(item.source)}
                      : std::vector<std::string>{});
  }

  // The refs are pointers into in.items, so in must stay alive and unchanged while they are used.
  const ItemRefs refs = refsTo(in.items);
  // The last summary and the first raw tag serve as title and start date, which puts arbitrary
  // text into those fields too.
  const std::string title = in.items.empty() ? "" : in.items.back().summary;
  const std::string from = in.tags.empty() ? "" : in.tags.front();
  const FrontMatterMap fm =
      readFrontMatter(collectionFrontMatter(title, from, "2025-03-31", refs, options));
  expectText(fm, "title", title);
  if (!from.empty()) expectText(fm, "from", from);
  expectText(fm, "to", "2025-03-31");
  if (member(fm, "items").text != std::to_string(refs.size())) fail("front matter: items");
  if (options.lists) {
    std::vector<std::string> titles, actions;
    // Action items of all conversations are expected as one flat list, in the order of refs and
    // with repeats kept.
    for (const Item* item : refs) {
      titles.push_back(item->title);
      actions.insert(actions.end(), item->actionItems.begin(), item->actionItems.end());
    }
    expectList(fm, "conversations", titles);
    expectList(fm, "action_items", actions);
  }
  // A collection has no single source, so its default is the one tag.
  checkTags(fm, options.tags.empty() ? std::vector<std::string>{"conversation"}
                                     : std::vector<std::string>{});
  return 0;
}
