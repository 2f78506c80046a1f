#include "writers/rtf_writer.h"

#include <cstdint>

#include "base/build_config.h"
#include "base/utf8.h"
#include "writers/script_runs.h"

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

// The fonts a document's complex and East Asian text is set in, numbered
// from \f2 on in the order they are first used.
class Fonts {
 public:
  int numberOf(const char* face) {
    for (std::size_t i = 0; i < faces_.size(); ++i) {
      if (std::string_view(faces_[i]) == face) return static_cast<int>(i) + 2;
    }
    faces_.push_back(face);
    return static_cast<int>(faces_.size()) + 1;
  }

  // The font table's entries after \f0 and \f1.
  std::string entries() const {
    std::string out;
    for (std::size_t i = 0; i < faces_.size(); ++i) {
      out += "{\\f" + std::to_string(i + 2) + "\\fnil\\fcharset0 " + faces_[i] + ";}";
    }
    return out;
  }

 private:
  std::vector<const char*> faces_;
};

std::string header(const Document& doc, const Fonts& fonts) {
  std::string out =
      "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n"
      "{\\fonttbl{\\f0\\fswiss\\fcharset0 Calibri;}{\\f1\\fnil\\fcharset2 Symbol;}";
  out += fonts.entries();
  out +=
      "}\n"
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

// How a paragraph's text looks: readers keep the bold, italic, size and
// font of complex and East Asian text apart from those of Latin text.
struct Look {
  bool bold = false;
  bool italic = false;
  int halfPoints = 22;
};

// The body of a document, with the fonts its text uses.
class Body {
 public:
  const Fonts& fonts() const { return fonts_; }

  // `text` escaped, each stretch of a complex or East Asian script in a
  // group with its direction, font and the look's bold, italic and size as
  // that script's own; Han alone in `forms` (paragraphHanForms).
  std::string text(std::string_view text, const Look& look, HanForms forms) {
    std::string out;
    for (const ScriptRun& part : scriptRuns(text, forms)) {
      if (part.kind == ScriptKind::kOther) {
        out += rtfEscape(part.text);
        continue;
      }
      out += part.kind == ScriptKind::kRightToLeft ? "{\\rtlch"
             : part.kind == ScriptKind::kEastAsian ? "{\\ltrch\\dbch"
                                                   : "{\\ltrch";
      out += "\\af" + std::to_string(fonts_.numberOf(part.face));
      if (look.bold) out += "\\ab";
      if (look.italic) out += "\\ai";
      out += "\\afs" + std::to_string(look.halfPoints) + ' ';
      out += rtfEscape(part.text);
      out += '}';
    }
    return out;
  }

  // Each run as its own group, "{\b\i text}" with only the control words
  // its style needs; a plain run is "{text}". Runs are never merged.
  std::string runs(const std::vector<Run>& runs, const Look& paragraph) {
    std::string out;
    const HanForms forms = paragraphHanForms(runs);
    for (const Run& r : runs) {
      out += '{';
      if (r.bold) out += "\\b";
      if (r.italic) out += "\\i";
      if (r.bold || r.italic) out += ' ';
      out +=
          text(r.text,
               Look{paragraph.bold || r.bold, paragraph.italic || r.italic, paragraph.halfPoints},
               forms);
      out += '}';
    }
    return out;
  }

  // Paragraphs that style their text themselves write it from PlainText,
  // so that a run's own bold or italic cannot switch the paragraph's off
  // early. A right-to-left paragraph says so after \pard.
  std::string paragraph(const Block& b) {
    const std::string pard = rightToLeftParagraph(b.runs) ? "\\pard\\rtlpar" : "\\pard";
    const std::string indent = std::to_string(360 * (b.indent + 1));
    auto styled = [&](const Look& look) {
      return text(b.plainText(), look, paragraphHanForms(b.runs));
    };
    // Bold, in the title colour or not, at `halfPoints`.
    auto heading = [&](std::string_view spacing, bool colored, int halfPoints) {
      const std::string size = std::to_string(halfPoints);
      return pard + std::string(spacing) + "\\keepn" + (colored ? "\\cf1" : "") + "\\b\\fs" + size +
             " " + styled({true, false, halfPoints}) + "\\b0\\fs22" + (colored ? "\\cf0" : "") +
             "\\par";
    };
    switch (b.kind) {
      case BlockKind::kTitle:
        return heading("\\sa240", true, 40);
      case BlockKind::kHeading1:
        return heading("\\sb360\\sa120", true, 32);
      case BlockKind::kHeading2:
        return heading("\\sb240\\sa80", true, 26);
      case BlockKind::kHeading3:
        return heading("\\sb200\\sa60", false, 23);
      case BlockKind::kParagraph:
        return pard + "\\sa160\\sl276\\slmult1 " + runs(b.runs, {}) + "\\par";
      case BlockKind::kMeta:
        return pard + "\\sa200\\cf2\\i\\fs20 " + styled({false, true, 20}) + "\\i0\\fs22\\cf0\\par";
      case BlockKind::kQuote:
        return pard + "\\li567\\ri567\\sa160\\cf2\\i " + runs(b.runs, {false, true, 22}) +
               "\\i0\\cf0\\par";
      case BlockKind::kListItem:
      case BlockKind::kTaskItem:
        return pard + "\\li" + indent + "\\fi-240\\sa60 \\u8226?\\tab " + runs(b.runs, {}) +
               "\\par";
      case BlockKind::kNumberedItem:
        return pard + "\\li" + indent + "\\fi-300\\sa60 " + std::to_string(b.num) + ".\\tab " +
               runs(b.runs, {}) + "\\par";
      case BlockKind::kRule:
        return "\\pard\\sa200\\brdrb\\brdrs\\brdrw10\\brdrcf3\\brsp20 \\par";
    }
    return "";  // unreachable: every kind returns above
  }

 private:
  Fonts fonts_;
};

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

std::string renderRTF(const Document& doc) {
  // The body first: the header's font table lists the fonts it uses.
  Body body;
  std::string paragraphs;
  for (const Block& b : doc.blocks) {
    paragraphs += body.paragraph(b);
    paragraphs += '\n';
  }
  return header(doc, body.fonts()) + paragraphs + "}\n";
}

}  // namespace murmuro
