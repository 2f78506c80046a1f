#include "writers/rtf_writer.h"

#include <cstdint>

#include "base/build_config.h"
#include "base/utf8.h"

namespace murmuro {
namespace {

// One UTF-16 unit as RTF's \uN? escape: N is the unit read as a signed
// 16-bit number, and "?" the one fallback byte that \uc1 in the header tells
// readers to skip.
void appendUnicodeEscape(std::string& out, char16_t unit) {
  out += "\\u";
  out += std::to_string(static_cast<std::int16_t>(unit));
  out += '?';
}

std::string header(const Document& doc) {
  std::string out =
      "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n"
      "{\\fonttbl{\\f0\\fswiss\\fcharset0 Calibri;}{\\f1\\fnil\\fcharset2 Symbol;}}\n"
      "{\\colortbl;\\red31\\green56\\blue100;\\red110\\green110\\blue110;\\red200\\green200\\blue200;}\n"
      "{\\info{\\title ";
  out += rtfEscape(doc.title);
  out +=
      "}}\n"
      "\\viewkind4\\paperw11906\\paperh16838\\margl1247\\margr1247\\margt1247\\margb1247\\f0\\fs22\n"
      // The footer: link text at the left, "Page N of M" at the right tab
      // stop, which stands at the text width (11906 - 2 * 1247 twips).
      "{\\footer\\pard\\plain\\f0\\fs17\\cf2\\tqr\\tx9412 "
      "{\\field{\\*\\fldinst HYPERLINK \"";
  out += kPublisherURL;
  out += "\"}{\\fldrslt ";
  out += kPublisherText;
  out +=
      "}}\\tab Page {\\field{\\*\\fldinst PAGE}{\\fldrslt 1}} of "
      "{\\field{\\*\\fldinst NUMPAGES}{\\fldrslt 1}}\\par}\n";
  return out;
}

// Paragraphs that style their text themselves write it from PlainText, so
// that a run's own bold or italic cannot switch the paragraph's off early.
std::string paragraph(const Block& b) {
  const std::string text = rtfEscape(b.plainText());
  const std::string indent = std::to_string(360 * (b.indent + 1));
  switch (b.kind) {
    case BlockKind::kTitle:
      return "\\pard\\sa240\\keepn\\cf1\\b\\fs40 " + text + "\\b0\\fs22\\cf0\\par";
    case BlockKind::kHeading1:
      return "\\pard\\sb360\\sa120\\keepn\\cf1\\b\\fs32 " + text + "\\b0\\fs22\\cf0\\par";
    case BlockKind::kHeading2:
      return "\\pard\\sb240\\sa80\\keepn\\cf1\\b\\fs26 " + text + "\\b0\\fs22\\cf0\\par";
    case BlockKind::kHeading3:
      return "\\pard\\sb200\\sa60\\keepn\\b\\fs23 " + text + "\\b0\\fs22\\par";
    case BlockKind::kParagraph:
      return "\\pard\\sa160\\sl276\\slmult1 " + rtfRuns(b.runs) + "\\par";
    case BlockKind::kMeta:
      return "\\pard\\sa200\\cf2\\i\\fs20 " + text + "\\i0\\fs22\\cf0\\par";
    case BlockKind::kQuote:
      return "\\pard\\li567\\ri567\\sa160\\cf2\\i " + rtfRuns(b.runs) + "\\i0\\cf0\\par";
    case BlockKind::kListItem:
    case BlockKind::kTaskItem:
      return "\\pard\\li" + indent + "\\fi-240\\sa60 \\u8226?\\tab " + rtfRuns(b.runs) + "\\par";
    case BlockKind::kNumberedItem:
      return "\\pard\\li" + indent + "\\fi-300\\sa60 " + std::to_string(b.num) + ".\\tab " +
             rtfRuns(b.runs) + "\\par";
    case BlockKind::kRule:
      return "\\pard\\sa200\\brdrb\\brdrs\\brdrw10\\brdrcf3\\brsp20 \\par";
  }
  return "";  // unreachable: every kind returns above
}

}  // namespace

std::string rtfEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t c = decodeUTF8(text, pos);
    if (c == '\\' || c == '{' || c == '}') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n' || c == '\r') {
      // Readers skip a raw carriage return, which would glue the words on
      // either side together, so it breaks the line like a line feed; the
      // pair CR LF is one break.
      if (c == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
      out += "\\line ";
    } else if (c == '\t') {
      out += "\\tab ";
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c <= 0xFFFF) {
      appendUnicodeEscape(out, static_cast<char16_t>(c));
    } else {
      const char32_t v = c - 0x10000;
      appendUnicodeEscape(out, static_cast<char16_t>(0xD800 + (v >> 10)));
      appendUnicodeEscape(out, static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    }
  }
  return out;
}

std::string rtfRuns(const std::vector<Run>& runs) {
  std::string out;
  for (const Run& r : runs) {
    out += '{';
    if (r.bold) out += "\\b";
    if (r.italic) out += "\\i";
    if (r.bold || r.italic) out += ' ';
    out += rtfEscape(r.text);
    out += '}';
  }
  return out;
}

std::string renderRTF(const Document& doc) {
  std::string out = header(doc);
  for (const Block& b : doc.blocks) {
    out += paragraph(b);
    out += '\n';
  }
  out += "}\n";
  return out;
}

}  // namespace murmuro
