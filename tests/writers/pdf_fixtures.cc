// Renders fixture documents to PDF files in the folder given as the only
// argument, for check_pdfs.py to open with independent PDF tools.
//
// Besides hand-made documents it renders what an export of the sample items
// gives: their combined document and one document per item. For those it
// also writes NAME.expect, the plain text of each block that is printable
// ASCII, one block a line, which must come back from the PDF unchanged.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/timestamp.h"
#include "document/document.h"
#include "export/assemble.h"
#include "sources/demo_source.h"
#include "sources/item.h"
#include "tests/support/blocks.h"
#include "writers/pdf_writer.h"

namespace murmuro {
namespace {

using test::block;
using test::plain;

// Shaped like a combined export of two sample conversations.
Document sample() {
  Document d;
  d.title = "Murmuro export: 2 items";
  d.blocks = {
      block(BlockKind::kTitle, {plain(d.title)}),
      block(BlockKind::kMeta,
            {plain("Exported 2 items from Sample, 3 March 2026 to 4 March 2026")}),
      block(BlockKind::kHeading1, {plain("Weekly planning with the café team")}),
      block(BlockKind::kMeta, {plain("Sample · conversation · Tue 3 Mar 2026 09:15")}),
      block(BlockKind::kParagraph,
            {plain("We agreed to move the delivery to Thursday — the van is booked.")}),
      block(BlockKind::kHeading2, {plain("Action items")}),
      block(BlockKind::kListItem, {plain("☐ Call the supplier about the €120 invoice")}),
      block(BlockKind::kListItem, {plain("☑ Send the “final” menu to Zoë")}, 0, 1),
      block(BlockKind::kNumberedItem, {plain("Confirm the rota")}, 1),
      block(BlockKind::kNumberedItem, {plain("Order 40 × oat milk")}, 2),
      block(BlockKind::kQuote,
            {plain("Quality is never an accident; it is always the result of effort.")}),
      block(BlockKind::kRule),
      block(BlockKind::kHeading1, {plain("Short call about the garden")}),
      block(BlockKind::kParagraph, {plain("Tomatoes ≥ 3 kg → jars; costs ≈ £12½ (see notes).")}),
  };
  Block mixed;
  mixed.kind = BlockKind::kParagraph;
  mixed.runs = {Run{"Bold", true, false}, Run{" and ", false, false}, Run{"italic", false, true},
                Run{" text.", false, false}};
  d.blocks.push_back(mixed);
  return d;
}

// Enough paragraphs, lists and headings to flow over many pages.
Document longDocument() {
  Document d;
  d.title = "Long document";
  d.blocks.push_back(block(BlockKind::kTitle, {plain(d.title)}));
  for (int i = 1; i <= 120; ++i) {
    const std::string n = std::to_string(i);
    d.blocks.push_back(block(BlockKind::kHeading2, {plain("Section " + n)}));
    std::string text;
    for (int w = 0; w < 60; ++w) text += "word" + std::to_string(w) + " ";
    d.blocks.push_back(block(BlockKind::kParagraph, {plain("Paragraph " + n + " " + text)}));
    d.blocks.push_back(block(BlockKind::kListItem, {plain("Point " + n)}, 0, i % 3));
    d.blocks.push_back(block(BlockKind::kQuote, {plain("Quoted line " + n + " " + text)}));
  }
  return d;
}

// A numbered list whose numbers grow to four digits: every marker must stay
// inside the margin and the items' texts line up.
Document numbers() {
  Document d{"Numbers", {}};
  d.blocks.push_back(block(BlockKind::kTitle, {plain(d.title)}));
  for (int n : {1, 9, 10, 1000}) {
    d.blocks.push_back(block(BlockKind::kNumberedItem, {plain("Item" + std::to_string(n))}, n));
  }
  return d;
}

// Text no WinAnsi font can show, and input that is not even UTF-8.
Document hostile() {
  Document d;
  d.title = "Hostile \xF0\x9F\x98\x80 title (with) \\ \xFF";
  d.blocks = {
      block(BlockKind::kTitle, {plain(d.title)}),
      block(BlockKind::kParagraph,
            {plain("Control \x01\x02\x07\x1B characters\r and \x7F delete")}),
      block(BlockKind::kParagraph,
            {plain("Invalid \xC3\x28 \xE2\x82 \xFF\xFE bytes and \xED\xA0\x80 surrogate")}),
      block(BlockKind::kParagraph,
            {plain("Emoji \xF0\x9F\x98\x80\xF0\x9F\x91\x8D\xEF\xB8\x8F vanish")}),
      block(BlockKind::kParagraph,
            {plain("CJK \xE4\xB8\xAD\xE6\x96\x87 Greek \xCE\xB1 Cyrillic \xD0\x96")}),
      block(BlockKind::kParagraph, {plain(std::string(300, 'W'))}),
      block(BlockKind::kParagraph, {plain("Parens ( ) and \\ backslash and %%EOF endstream")}),
  };
  return d;
}

// The sample source's items of one week for every service, in time order.
std::vector<Item> sampleItems() {
  const Timestamp from = localMidnight(2026, 3, 2);
  const Timestamp to = localMidnight(2026, 3, 9);
  std::vector<Item> items;
  for (const char* name : {"Bee", "Fieldy", "Pocket"}) {
    FetchResult r =
        DemoSource(name).fetch(Context::background(), from, to, [](const std::string&) {});
    items.insert(items.end(), r.items.begin(), r.items.end());
  }
  std::stable_sort(items.begin(), items.end(), startsBefore);
  return items;
}

bool isPrintableASCII(const std::string& s) {
  for (char c : s) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

bool writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

bool write(const std::string& dir, const std::string& name, const Document& d) {
  return writeBytes(dir + "/" + name, renderPDF(d));
}

// Writes the document and the text it must give back.
bool writeExpecting(const std::string& dir, const std::string& name, const Document& d) {
  std::string expect;
  for (const Block& b : d.blocks) {
    const std::string text = b.plainText();
    if (!text.empty() && isPrintableASCII(text)) expect += text + "\n";
  }
  return write(dir, name, d) && writeBytes(dir + "/" + name + ".expect", expect);
}

// One short text per script a user may quote, with the characters that
// need more than a font: decomposed accents, invisible marks, soft hyphens,
// emoji and the Unicode spaces and line separators.
struct ScriptText {
  const char* name;
  const char* text;
  const char* shown;  // what must come back as text, when not `text` itself
};
const ScriptText kScripts[] = {
    {"German", "Grüße aus München: die Straßenbahn fährt um 9 Uhr.", nullptr},
    {"Polish", "Zażółć gęślą jaźń — spotkanie w środę.", nullptr},
    {"Czech", "Příliš žluťoučký kůň úpěl ďábelské ódy.", nullptr},
    {"Turkish", "Pijamalı hasta yağız şoföre çabucak güvendi.", nullptr},
    {"Vietnamese", "Tiếng Việt có nhiều dấu thanh điệu.", nullptr},
    {"Greek", "Η συνάντηση μεταφέρθηκε την Πέμπτη.", nullptr},
    {"Russian", "Встреча перенесена на четверг.", nullptr},
    {"Hebrew", "הפגישה נדחתה ליום חמישי.", nullptr},
    {"Arabic", "تم تأجيل الاجتماع إلى يوم الخميس.", nullptr},
    {"Chinese", "会议推迟到星期四，请通知所有人。", nullptr},
    {"Japanese", "会議は木曜日に延期されました。よろしくお願いします。", nullptr},
    {"Korean", "회의가 목요일로 연기되었습니다.", nullptr},
    {"Hindi", "बैठक गुरुवार तक स्थगित कर दी गई है।", nullptr},
    {"Thai", "การประชุมถูกเลื่อนไปเป็นวันพฤหัสบดี", nullptr},
    {"Decomposed accents", "Cafe\u0301 de\u0301ja\u0300 vu", "Café déjà vu"},
    {"Invisible marks", "a\u200Eb\u200Fc\u2060d\u200Be\uFEFFf", "abcdef"},
    {"Soft hyphens", "Donau\u00ADdampf\u00ADschiff\u00ADfahrt", "Donaudampfschifffahrt"},
    {"Emoji", "Thanks 👍 party 🎉 coffee ☕", nullptr},
    {"Unicode spaces", "東京\u3000大阪 one\u2028two three\u0085four",
     "東京 大阪 one two three four"},
};

// One item per script, and one long item of them all that wraps many lines.
std::vector<Item> scriptItems() {
  std::vector<Item> items;
  std::string all;
  for (const ScriptText& s : kScripts) {
    Item item;
    item.key = std::string("sample:") + s.name;
    item.source = "Sample";
    item.kind = "Conversation";
    // Headings in the script too: the bold faces are embedded as well.
    item.title = std::string(s.name) + ": " + s.text;
    item.start = localMidnight(2026, 3, 2);
    item.summary = s.text;
    items.push_back(item);
    all += std::string(s.text) + " ";
  }
  Item mixed = items.front();
  mixed.key = "sample:mixed";
  mixed.title = "Every script at once";
  mixed.summary.clear();
  for (int i = 0; i < 6; ++i) mixed.summary += all;
  items.push_back(mixed);
  return items;
}

// Writes the document, the script texts that must come back from it (name,
// tab, text, a line each), the number of characters it drew as boxes and
// the installed fonts it passed over as damaged (a line each).
bool writeScripts(const std::string& dir, const std::string& name, const Document& d,
                  const std::vector<const ScriptText*>& shown) {
  std::string expect;
  for (const ScriptText* s : shown) {
    expect += std::string(s->name) + "\t" + (s->shown ? s->shown : s->text) + "\n";
  }
  PdfShortfall shortfall;
  const std::string pdf = renderPDF(d, &shortfall);
  std::string damaged;
  for (const std::string& font : shortfall.damagedFonts) damaged += font + "\n";
  return writeBytes(dir + "/" + name, pdf) && writeBytes(dir + "/" + name + ".scripts", expect) &&
         writeBytes(dir + "/" + name + ".unshown", std::to_string(shortfall.missing)) &&
         writeBytes(dir + "/" + name + ".damaged", damaged);
}

// Texts whose glyphs are shared with other meanings elsewhere in the file
// (a vowel that is part of another vowel, a conjunct's parts alone), texts
// that need joiners, right-to-left words of scripts a reader may not know,
// and paragraphs of scripts written without spaces that wrap over lines.
// Each must come back exactly once, in order (NAME.cases, name, tab, text).
struct TypographyCase {
  const char* name;
  const char* text;
};
const TypographyCase kTypography[] = {
    {"Devanagari", "क्षत्रिय सारांश त्र हिन्दी"},
    {"Thai", "ประจำ า สำคัญ ประชุมทีม"},
    {"Lao", "ສຳຄັນ າ"},
    {"Sinhala", "ශ්\u200Dරී ලංකා"},
    {"Persian", "می\u200Cخواهم کتاب\u200Cها خانه\u200Cام"},
    {"Telugu", "చర్చించాము"},
    {"Kannada", "ಚರ್ಚಿಸಿ ಶ್ರೀ"},
    {"Adlam", "𞤀𞤣𞤤𞤢𞤥"},
    {"NKo", "ߒߞߏ ߞߊ߲ߓߊ"},
    {"Emoji", "👩\u200D👩\u200D👧\u200D👦"},
    {"Khmer",
     "ប្រធានក្រុមហ៊ុនបានប្រកាសថាការប្រជុំប្រចាំឆ្នាំនឹងត្រូវបានពន្យារពេលទៅថ្ងៃព្រហស្បតិ៍"
     "ដោយសារតែអ្នកចូលរួមជាច្រើនមិនអាចធ្វើដំណើរមកដល់ទាន់ពេលវេលា"
     "ហើយពួកគេនឹងផ្ញើព័ត៌មានលម្អិតបន្ថែមទៀតតាមអ៊ីមែលនៅសប្តាហ៍ក្រោយ។"},
    {"Myanmar",
     "ကုမ္ပဏီ၏နှစ်ပတ်လည်အစည်းအဝေးကိုကြာသပတေးနေ့သို့ရွှေ့ဆိုင်းလိုက်ပြီဖြစ်ကြောင်း"
     "ဥက္ကဋ္ဌကကြေညာခဲ့ပြီးတက်ရောက်သူများစွာသည်အချိန်မီခရီးမသွားနိုင်သောကြောင့်"
     "နောက်ထပ်အသေးစိတ်အချက်အလက်များကိုလာမည့်အပတ်တွင်အီးမေးလ်ဖြင့်ပေးပို့မည်ဖြစ်သည်။"},
    {"Lao long",
     "ປະທານບໍລິສັດໄດ້ປະກາດວ່າກອງປະຊຸມປະຈຳປີຈະຖືກເລື່ອນໄປເປັນວັນພະຫັດ"
     "ເນື່ອງຈາກຜູ້ເຂົ້າຮ່ວມຫຼາຍຄົນບໍ່ສາມາດເດີນທາງມາທັນເວລາ"
     "ແລະພວກເຂົາຈະສົ່ງລາຍລະອຽດເພີ່ມເຕີມທາງອີເມວໃນອາທິດໜ້າ"},
};

// The typography fixture, and beside it the cases it must give back.
bool writeTypography(const std::string& dir) {
  Document d{"Typography", {}};
  std::string cases;
  for (const TypographyCase& c : kTypography) {
    d.blocks.push_back(block(BlockKind::kParagraph, {plain(c.text)}));
    cases += std::string(c.name) + "\t" + c.text + "\n";
  }
  return write(dir, "typography.pdf", d) && writeBytes(dir + "/typography.pdf.cases", cases);
}

// Single words, each in a file of its own: "one-face-NAME.pdf" must draw
// the word in one installed face, "rtl-period.pdf" a Hebrew word with its
// full stop at the left.
bool writeWords(const std::string& dir) {
  auto one = [&](const std::string& name, const char* text) {
    return write(dir, name, Document{"", {block(BlockKind::kParagraph, {plain(text)})}});
  };
  return one("one-face-tamil.pdf", "புதிய") && one("one-face-urdu.pdf", "خلاصہ زندہ") &&
         one("rtl-period.pdf", "שלום.");
}

// One paragraph of East Asian text per file, "cjk-NAME.pdf": which CJK
// face each embeds depends on the text and on the user's locale.
bool writeCjk(const std::string& dir) {
  const struct {
    const char* name;
    const char* text;
  } kCjk[] = {
      {"japanese", "会議は木曜日に延期されました。"},
      {"simplified", "会议推迟到星期四，请通知所有人。"},
      {"traditional", "會議延到星期四，請通知所有人。"},
      {"korean", "會議는 목요일로 연기되었습니다."},
      {"han-only", "星期四下午"},
      {"japanese-then-korean", "日本語の文です。한국어 문장입니다."},
  };
  for (const auto& c : kCjk) {
    const Document d{"", {block(BlockKind::kParagraph, {plain(c.text)})}};
    if (!write(dir, std::string("cjk-") + c.name + ".pdf", d)) return false;
  }
  return true;
}

}  // namespace
}  // namespace murmuro

int main(int argc, char** argv) {
  using namespace murmuro;
  // With "cjk", only the East Asian files, for a run in another locale.
  if (argc != 2 && !(argc == 3 && std::string(argv[2]) == "cjk")) {
    std::fprintf(stderr, "usage: pdf_fixtures OUTPUT_FOLDER [cjk]\n");
    return 2;
  }
  const std::string dir = argv[1];
  if (argc == 3) return writeCjk(dir) ? 0 : 1;
  bool ok = write(dir, "sample.pdf", sample()) && write(dir, "long.pdf", longDocument()) &&
            write(dir, "hostile.pdf", hostile()) && write(dir, "numbers.pdf", numbers()) &&
            write(dir, "empty.pdf", Document{});
  const std::vector<Item> items = sampleItems();
  ok = ok && !items.empty() &&
       writeExpecting(dir, "export-combined.pdf",
                      combinedDocument(refsTo(items), "2026-03-02", "2026-03-08", nowLocal()));
  for (std::size_t i = 0; ok && i < items.size(); ++i) {
    ok = writeExpecting(dir, "export-item-" + std::to_string(i + 1) + ".pdf",
                        itemDocument(items[i]));
  }
  const std::vector<Item> scripts = scriptItems();
  std::vector<const ScriptText*> all;
  for (const ScriptText& s : kScripts) all.push_back(&s);
  ok = ok &&
       writeScripts(dir, "scripts-combined.pdf",
                    combinedDocument(refsTo(scripts), "2026-03-02", "2026-03-02", nowLocal()), all);
  for (std::size_t i = 0; ok && i < scripts.size(); ++i) {
    std::vector<const ScriptText*> one = i < all.size() ? std::vector{all[i]} : all;
    ok = writeScripts(dir, "scripts-item-" + std::to_string(i + 1) + ".pdf",
                      itemDocument(scripts[i]), one);
  }
  ok = ok && writeTypography(dir) && writeWords(dir) && writeCjk(dir);
  if (!ok) std::fprintf(stderr, "cannot write into %s\n", dir.c_str());
  return ok ? 0 : 1;
}
