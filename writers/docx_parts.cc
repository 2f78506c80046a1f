/*
 * Supplies the XML of a .docx package around its body: fixed parts as compile-time constants, and
 * others joined at run time from constant pieces and values. The parts refer to each other, so
 * relationship ids, part paths and abstract numbering ids in one constant must match those in
 * another, and the numbering ids must match those the body's list items carry. Fixed parts are
 * returned as views of static storage; the core and numbering parts are new strings for each
 * document. No function changes shared state after its first call, so they can be called in any
 * order.
 */
#include "writers/docx_parts.h"

#include <cstdio>
#include <string>

#include "base/build_config.h"

namespace murmuro {
namespace {

// These are macros because only adjacent string literals are joined by the compiler; string_view
// constants could not be pasted into the middle of a literal. They are undefined again after the
// last constant that uses them.
#define MU_DECL "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
#define MU_NS_W "http://schemas.openxmlformats.org/wordprocessingml/2006/main"
#define MU_NS_R "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
#define MU_NS_RELS "http://schemas.openxmlformats.org/package/2006/relationships"
// Ends in a slash, unlike MU_NS_R, so that the last word of a relationship type, such as "styles",
// can follow it directly.
#define MU_REL_TYPE "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"

// A part takes its type from its Override, or else from the Default for its extension. A new XML
// part therefore needs an Override here, or it counts as plain application/xml. Part names start
// with a slash here, while the ZIP entry names in the writer do not.
constexpr std::string_view kContentTypes = MU_DECL
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/word/document.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
    "<Override PartName=\"/word/footer1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.footer+xml\"/>"
    "<Override PartName=\"/word/styles.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
    "<Override PartName=\"/word/numbering.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml\"/>"
    "<Override PartName=\"/word/settings.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml\"/>"
    "<Override PartName=\"/docProps/core.xml\" ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
    "<Override PartName=\"/docProps/app.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>"
    "</Types>";

// These relationships belong to the package itself, so the targets are relative to its root. A
// reader finds the main document through the officeDocument relationship. The type of the core
// properties is written out in full because it does not start with MU_REL_TYPE.
constexpr std::string_view kPackageRels = MU_DECL
    "<Relationships xmlns=\"" MU_NS_RELS
    "\">"
    "<Relationship Id=\"rId1\" Type=\"" MU_REL_TYPE
    "officeDocument\" Target=\"word/document.xml\"/>"
    "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" Target=\"docProps/core.xml\"/>"
    "<Relationship Id=\"rId3\" Type=\"" MU_REL_TYPE
    "extended-properties\" Target=\"docProps/app.xml\"/>"
    "</Relationships>";

// These relationships belong to word/document.xml, so the targets are relative to word/.
// kBodyClose refers to the footer as rId2, so that id can only change in both places together. The
// styles, numbering and settings are found by their relationship type; the body does not mention
// their ids.
constexpr std::string_view kDocumentRels = MU_DECL "<Relationships xmlns=\"" MU_NS_RELS
                                                   "\">"
                                                   "<Relationship Id=\"rId1\" Type=\"" MU_REL_TYPE
                                                   "styles\" Target=\"styles.xml\"/>"
                                                   "<Relationship Id=\"rId2\" Type=\"" MU_REL_TYPE
                                                   "footer\" Target=\"footer1.xml\"/>"
                                                   "<Relationship Id=\"rId3\" Type=\"" MU_REL_TYPE
                                                   "numbering\" Target=\"numbering.xml\"/>"
                                                   "<Relationship Id=\"rId4\" Type=\"" MU_REL_TYPE
                                                   "settings\" Target=\"settings.xml\"/>"
                                                   "</Relationships>";

// Run properties of the footer's grey text: 8.5 pt.
#define MU_FOOTER_RPR "<w:rPr><w:color w:val=\"6E6E6E\"/><w:sz w:val=\"17\"/></w:rPr>"

// The footer's paragraph up to the link text, and from it to the end: the
// link at the left, "Page N of M" at a right tab stop on the text width
// (11906 - 2 * 1247 twips).
constexpr std::string_view kFooterHead = MU_DECL
    "<w:ftr xmlns:w=\"" MU_NS_W "\" xmlns:r=\"" MU_NS_R
    "\">"
    "<w:p><w:pPr>"
    "<w:pBdr><w:top w:val=\"single\" w:sz=\"4\" w:space=\"4\" w:color=\"C8C8C8\"/></w:pBdr>"
    "<w:tabs><w:tab w:val=\"right\" w:pos=\"9412\"/></w:tabs>"
    "<w:spacing w:after=\"0\"/>" MU_FOOTER_RPR
    "</w:pPr>"
    "<w:hyperlink r:id=\"rId1\"><w:r><w:rPr><w:color w:val=\"1F3864\"/><w:sz w:val=\"17\"/></w:rPr><w:t>";
// Closes the run and hyperlink that kFooterHead leaves open, so the link text must come between
// the two. The w:tab moves on to the right tab stop. xml:space="preserve" keeps the blanks around
// "Page" and "of", and the 1 in each field is a stored result that stands until the reader works
// out the real number.
constexpr std::string_view kFooterTail =
    "</w:t></w:r></w:hyperlink>"
    "<w:r>" MU_FOOTER_RPR
    "<w:tab/><w:t xml:space=\"preserve\">Page </w:t></w:r>"
    "<w:fldSimple w:instr=\" PAGE \"><w:r>" MU_FOOTER_RPR
    "<w:t>1</w:t></w:r></w:fldSimple>"
    "<w:r>" MU_FOOTER_RPR
    "<w:t xml:space=\"preserve\"> of </w:t></w:r>"
    "<w:fldSimple w:instr=\" NUMPAGES \"><w:r>" MU_FOOTER_RPR
    "<w:t>1</w:t></w:r></w:fldSimple>"
    "</w:p></w:ftr>";

// Ends inside the Target attribute, so the address that follows must be fit for a double-quoted
// XML attribute. This rId1 is the one the footer's w:hyperlink names; ids are local to each
// relationships part, so it does not clash with rId1 of the document. TargetMode "External" in the
// tail keeps the address from being looked up as a part of the package.
constexpr std::string_view kFooterRelsHead =
    MU_DECL "<Relationships xmlns=\"" MU_NS_RELS
            "\">"
            "<Relationship Id=\"rId1\" Type=\"" MU_REL_TYPE "hyperlink\" Target=\"";
constexpr std::string_view kFooterRelsTail = "\" TargetMode=\"External\"/></Relationships>";

// The style sheet: a line feed after the root's start tag and after each of
// its children, so that it diffs well; none after the closing tag.
constexpr std::string_view kStyles = MU_DECL
    "<w:styles xmlns:w=\"" MU_NS_W
    "\">\n"
    "<w:docDefaults>"
    "<w:rPrDefault><w:rPr>"
    "<w:rFonts w:ascii=\"Calibri\" w:hAnsi=\"Calibri\" w:eastAsia=\"Calibri\" w:cs=\"Calibri\"/>"
    "<w:sz w:val=\"22\"/><w:szCs w:val=\"22\"/>"
    "</w:rPr></w:rPrDefault>"
    "<w:pPrDefault><w:pPr><w:spacing w:after=\"160\" w:line=\"276\" w:lineRule=\"auto\"/></w:pPr></w:pPrDefault>"
    "</w:docDefaults>\n"
    "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\">"
    "<w:name w:val=\"Normal\"/><w:qFormat/>"
    "</w:style>\n"
    "<w:style w:type=\"paragraph\" w:styleId=\"Title\">"
    "<w:name w:val=\"Title\"/><w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:qFormat/>"
    "<w:pPr><w:keepNext/><w:spacing w:after=\"120\"/><w:outlineLvl w:val=\"0\"/></w:pPr>"
    "<w:rPr><w:b/><w:bCs/><w:color w:val=\"1F3864\"/><w:sz w:val=\"40\"/><w:szCs w:val=\"40\"/></w:rPr>"
    "</w:style>\n"
    "<w:style w:type=\"paragraph\" w:styleId=\"Heading1\">"
    "<w:name w:val=\"heading 1\"/><w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:qFormat/>"
    "<w:pPr><w:keepNext/><w:spacing w:before=\"360\" w:after=\"80\"/><w:outlineLvl w:val=\"0\"/></w:pPr>"
    "<w:rPr><w:b/><w:bCs/><w:color w:val=\"1F3864\"/><w:sz w:val=\"32\"/><w:szCs w:val=\"32\"/></w:rPr>"
    "</w:style>\n"
    "<w:style w:type=\"paragraph\" w:styleId=\"Heading2\">"
    "<w:name w:val=\"heading 2\"/><w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:qFormat/>"
    "<w:pPr><w:keepNext/><w:spacing w:before=\"240\" w:after=\"80\"/><w:outlineLvl w:val=\"1\"/></w:pPr>"
    "<w:rPr><w:b/><w:bCs/><w:color w:val=\"1F3864\"/><w:sz w:val=\"26\"/><w:szCs w:val=\"26\"/></w:rPr>"
    "</w:style>\n"
    "<w:style w:type=\"paragraph\" w:styleId=\"Heading3\">"
    "<w:name w:val=\"heading 3\"/><w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:qFormat/>"
    "<w:pPr><w:keepNext/><w:spacing w:before=\"200\" w:after=\"60\"/><w:outlineLvl w:val=\"2\"/></w:pPr>"
    "<w:rPr><w:b/><w:bCs/><w:sz w:val=\"23\"/><w:szCs w:val=\"23\"/></w:rPr>"
    "</w:style>\n"
    "<w:style w:type=\"paragraph\" w:customStyle=\"1\" w:styleId=\"Meta\">"
    "<w:name w:val=\"Details\"/><w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/>"
    "<w:pPr><w:spacing w:after=\"200\"/></w:pPr>"
    "<w:rPr><w:i/><w:iCs/><w:color w:val=\"6E6E6E\"/><w:sz w:val=\"20\"/><w:szCs w:val=\"20\"/></w:rPr>"
    "</w:style>\n"
    "<w:style w:type=\"paragraph\" w:styleId=\"ListBullet\">"
    "<w:name w:val=\"List Bullet\"/><w:basedOn w:val=\"Normal\"/><w:qFormat/>"
    "<w:pPr><w:spacing w:after=\"60\"/></w:pPr>"
    "</w:style>\n"
    "<w:style w:type=\"paragraph\" w:styleId=\"ListNumber\">"
    "<w:name w:val=\"List Number\"/><w:basedOn w:val=\"Normal\"/><w:qFormat/>"
    "<w:pPr><w:spacing w:after=\"60\"/></w:pPr>"
    "</w:style>\n"
    "<w:style w:type=\"paragraph\" w:styleId=\"Quote\">"
    "<w:name w:val=\"Quote\"/><w:basedOn w:val=\"Normal\"/><w:qFormat/>"
    "<w:pPr><w:ind w:left=\"567\" w:right=\"567\"/></w:pPr>"
    "<w:rPr><w:i/><w:iCs/><w:color w:val=\"555555\"/></w:rPr>"
    "</w:style>\n"
    "</w:styles>";

// One level of an abstract numbering: the marker starts at the hanging
// indent and a tab takes the text to the indent, so wrapped lines line up
// with the first. 1 cm plus 0.75 cm per level, as the other indents; the
// numbers hang back further than the bullets so that "10." fits.
#define MU_LEVEL(ilvl, fmt, text, left, hanging)                            \
  "<w:lvl w:ilvl=\"" ilvl "\"><w:start w:val=\"1\"/><w:numFmt w:val=\"" fmt \
  "\"/>"                                                                    \
  "<w:lvlText w:val=\"" text                                                \
  "\"/><w:lvlJc w:val=\"left\"/>"                                           \
  "<w:pPr><w:ind w:left=\"" left "\" w:hanging=\"" hanging "\"/></w:pPr></w:lvl>"
// The arguments must be string literals, since they are pasted into one. Both kinds put their
// markers in the same place: at level 0 a bullet starts at 567 - 284 = 283 twips and a number at
// 680 - 397 = 283. Each further level adds 425 twips, so a change to one column of indents needs
// the same change in the other.
#define MU_BULLET(ilvl, left) MU_LEVEL(ilvl, "bullet", "\u2022", left, "284")
// The number of level n shows as "%n+1" and a full stop.
#define MU_DECIMAL(ilvl, shown, left) MU_LEVEL(ilvl, "decimal", "%" shown ".", left, "397")

// Abstract numbering 0 is the bulleted list, 1 the decimal one; the w:num
// instances that the body refers to follow (docxNumberingPart).
constexpr std::string_view kNumberingHead =
    MU_DECL
    "<w:numbering xmlns:w=\"" MU_NS_W "\">"
    "<w:abstractNum w:abstractNumId=\"0\"><w:multiLevelType w:val=\"hybridMultilevel\"/>"
    MU_BULLET("0", "567") MU_BULLET("1", "992") MU_BULLET("2", "1417") MU_BULLET("3", "1842")
    "</w:abstractNum>"
    "<w:abstractNum w:abstractNumId=\"1\"><w:multiLevelType w:val=\"hybridMultilevel\"/>"
    MU_DECIMAL("0", "1", "680") MU_DECIMAL("1", "2", "1105") MU_DECIMAL("2", "3", "1530")
    MU_DECIMAL("3", "4", "1955")
    "</w:abstractNum>";
// Kept apart from the head because the w:num elements go in between: the format wants them after
// all the abstract numberings.
constexpr std::string_view kNumberingClose = "</w:numbering>";

// Word opens a file without this compatibility mode (15: the current one) in
// the compatibility mode of an old version.
constexpr std::string_view kSettings =
    MU_DECL "<w:settings xmlns:w=\"" MU_NS_W
            "\">"
            "<w:compat><w:compatSetting w:name=\"compatibilityMode\" "
            "w:uri=\"http://schemas.microsoft.com/office/word\" w:val=\"15\"/></w:compat>"
            "</w:settings>";

// The r prefix is declared on the root for the r:id in kBodyClose, so the two pieces belong
// together.
constexpr std::string_view kBodyOpen =
    MU_DECL "<w:document xmlns:w=\"" MU_NS_W "\" xmlns:r=\"" MU_NS_R "\"><w:body>";
// The section properties must be the last child of w:body, so no paragraph may follow this piece.
// The page width and the side margins also fix the footer's tab stop: 11906 - 2 * 1247 = 9412,
// which kFooterHead holds as a plain number and which has to be changed along with them.
constexpr std::string_view kBodyClose =
    "<w:sectPr><w:footerReference w:type=\"default\" r:id=\"rId2\"/>"
    "<w:pgSz w:w=\"11906\" w:h=\"16838\"/>"
    "<w:pgMar w:top=\"1247\" w:right=\"1247\" w:bottom=\"1247\" w:left=\"1247\" "
    "w:header=\"709\" w:footer=\"709\" w:gutter=\"0\"/>"
    "</w:sectPr></w:body></w:document>";

// The core pieces each close one element and open the next, so they fit together only in the order
// docxCorePart uses: title, creator, created, modified.
constexpr std::string_view kCoreOpen = MU_DECL
    "<cp:coreProperties"
    " xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\""
    " xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
    " xmlns:dcterms=\"http://purl.org/dc/terms/\""
    " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
    "<dc:title>";
constexpr std::string_view kCoreCreator = "</dc:title><dc:creator>";
// The xsi:type attribute is required on both dates, and it is why the root declares the xsi and
// dcterms prefixes.
constexpr std::string_view kCoreCreated =
    "</dc:creator><dcterms:created xsi:type=\"dcterms:W3CDTF\">";
constexpr std::string_view kCoreModified =
    "</dcterms:created><dcterms:modified xsi:type=\"dcterms:W3CDTF\">";
constexpr std::string_view kCoreClose = "</dcterms:modified></cp:coreProperties>";

// Split like the core properties: the product name goes after this piece and the version after
// kAppVersion.
constexpr std::string_view kAppOpen = MU_DECL
    "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\">"
    "<Application>";
constexpr std::string_view kAppVersion = "</Application><AppVersion>";
constexpr std::string_view kAppClose = "</AppVersion></Properties>";

#undef MU_DECIMAL
#undef MU_BULLET
#undef MU_LEVEL
#undef MU_FOOTER_RPR
#undef MU_REL_TYPE
#undef MU_NS_RELS
#undef MU_NS_R
#undef MU_NS_W
#undef MU_DECL

// "0.1.1" in the form that readers of app properties expect, "XX.YYYY"
// (major and minor version; the patch level has no place).
std::string officeVersion(std::string_view version) {
  // The zeros stand for whatever sscanf cannot read: "3" gives "03.0000", and text without a
  // leading number gives "00.0000".
  int major = 0, minor = 0;
  // The copy into a std::string is needed because sscanf reads up to a terminating NUL, which a
  // string_view need not have. Reading stops after the second number, so in "0.1.1" the last ".1"
  // is ignored.
  std::sscanf(std::string(version).c_str(), "%d.%d", &major, &minor);
  char buf[16];
  // The remainders keep the fields to two and four digits: "0.1.1" gives "00.0001" and "12.34"
  // gives "12.0034", while a major version of 100 would wrap to "00".
  std::snprintf(buf, sizeof buf, "%02d.%04d", major % 100, minor % 10000);
  return buf;
}

}  // namespace

// These views point at constants compiled into the program, so callers may keep them without
// copying.
std::string_view docxContentTypesPart() { return kContentTypes; }
std::string_view docxPackageRelsPart() { return kPackageRels; }
std::string_view docxDocumentRelsPart() { return kDocumentRels; }
std::string_view docxStylesPart() { return kStyles; }
std::string_view docxSettingsPart() { return kSettings; }
std::string_view docxBodyOpen() { return kBodyOpen; }
std::string_view docxBodyClose() { return kBodyClose; }

// Nothing is escaped or checked here. A raw "&" or "<" in the title would make the part malformed,
// which is why the writer passes the title through xmlEscape first.
std::string docxCorePart(std::string_view escapedTitle, std::string_view timestamp) {
  std::string part(kCoreOpen);
  part += escapedTitle;
  part += kCoreCreator;
  part += kProductName;
  part += kCoreCreated;
  part += timestamp;
  part += kCoreModified;
  part += timestamp;
  part += kCoreClose;
  return part;
}

// With no lists the part holds just the two abstract numberings. Levels and starts are written as
// given; the writer's ListNumbering has already held the level to 0 to 3, the levels that
// kNumberingHead defines, and the start to 0 or more.
std::string docxNumberingPart(const std::vector<DocxList>& lists) {
  std::string part(kNumberingHead);
  for (std::size_t i = 0; i < lists.size(); ++i) {
    const DocxList& l = lists[i];
    // The id is the position plus one, the same number ListNumbering::idOf gives the list's items,
    // so the order of the vector must be kept. Id 0 is not free for a list: in Word it means no
    // numbering. For example, a second list that is ordered, at level 1 and starting at 3, becomes
    // numId 2 on abstract numbering 1, with an override of level 1 to start at 3.
    part += "<w:num w:numId=\"" + std::to_string(i + 1) + "\"><w:abstractNumId w:val=\"";
    part += l.ordered ? "1" : "0";
    part += "\"/>";
    // Every list starts afresh, at its first number as written.
    part += "<w:lvlOverride w:ilvl=\"" + std::to_string(l.level) + "\"><w:startOverride w:val=\"" +
            std::to_string(l.start) + "\"/></w:lvlOverride></w:num>";
  }
  part += kNumberingClose;
  return part;
}

// The parts that hold build-time constants are put together once. The
// constants hold no XML specials (the build checks the publisher link), so
// they go in unescaped.
std::string_view docxAppPart() {
  // A function-local static is built on the first call, even when several threads make that call
  // at once, and lives until the program ends, so the returned view stays valid after the function
  // returns.
  static const std::string part = std::string(kAppOpen) + kProductName + std::string(kAppVersion) +
                                  officeVersion(kVersion) + std::string(kAppClose);
  return part;
}

std::string_view docxFooterPart() {
  // The publisher text lands inside a w:t element, between the two halves of the footer.
  static const std::string part =
      std::string(kFooterHead) + kPublisherText + std::string(kFooterTail);
  return part;
}

std::string_view docxFooterRelsPart() {
  // Here the constant lands inside an attribute value, so a double quote in it would end the
  // Target early.
  static const std::string part =
      std::string(kFooterRelsHead) + kPublisherURL + std::string(kFooterRelsTail);
  return part;
}

}  // namespace murmuro
