#include "writers/docx_parts.h"

#include <string>

#include "base/build_config.h"

namespace murmuro {
namespace {

#define MU_DECL "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
#define MU_NS_W "http://schemas.openxmlformats.org/wordprocessingml/2006/main"
#define MU_NS_R "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
#define MU_NS_RELS "http://schemas.openxmlformats.org/package/2006/relationships"
#define MU_REL_TYPE "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"

constexpr std::string_view kContentTypes =
    MU_DECL
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/word/document.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
    "<Override PartName=\"/word/footer1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.footer+xml\"/>"
    "<Override PartName=\"/word/styles.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
    "<Override PartName=\"/docProps/core.xml\" ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
    "<Override PartName=\"/docProps/app.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>"
    "</Types>";

constexpr std::string_view kPackageRels =
    MU_DECL
    "<Relationships xmlns=\"" MU_NS_RELS "\">"
    "<Relationship Id=\"rId1\" Type=\"" MU_REL_TYPE "officeDocument\" Target=\"word/document.xml\"/>"
    "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" Target=\"docProps/core.xml\"/>"
    "<Relationship Id=\"rId3\" Type=\"" MU_REL_TYPE "extended-properties\" Target=\"docProps/app.xml\"/>"
    "</Relationships>";

constexpr std::string_view kDocumentRels =
    MU_DECL
    "<Relationships xmlns=\"" MU_NS_RELS "\">"
    "<Relationship Id=\"rId1\" Type=\"" MU_REL_TYPE "styles\" Target=\"styles.xml\"/>"
    "<Relationship Id=\"rId2\" Type=\"" MU_REL_TYPE "footer\" Target=\"footer1.xml\"/>"
    "</Relationships>";

// Run properties of the footer's grey text: 8.5 pt.
#define MU_FOOTER_RPR "<w:rPr><w:color w:val=\"6E6E6E\"/><w:sz w:val=\"17\"/></w:rPr>"

// The footer's paragraph up to the link text, and from it to the end: the
// link at the left, "Page N of M" at a right tab stop on the text width
// (11906 - 2 * 1247 twips).
constexpr std::string_view kFooterHead =
    MU_DECL
    "<w:ftr xmlns:w=\"" MU_NS_W "\" xmlns:r=\"" MU_NS_R "\">"
    "<w:p><w:pPr>"
    "<w:pBdr><w:top w:val=\"single\" w:sz=\"4\" w:space=\"4\" w:color=\"C8C8C8\"/></w:pBdr>"
    "<w:tabs><w:tab w:val=\"right\" w:pos=\"9412\"/></w:tabs>"
    "<w:spacing w:after=\"0\"/>" MU_FOOTER_RPR
    "</w:pPr>"
    "<w:hyperlink r:id=\"rId1\"><w:r><w:rPr><w:color w:val=\"1F3864\"/><w:sz w:val=\"17\"/></w:rPr><w:t>";
constexpr std::string_view kFooterTail =
    "</w:t></w:r></w:hyperlink>"
    "<w:r>" MU_FOOTER_RPR "<w:tab/><w:t xml:space=\"preserve\">Page </w:t></w:r>"
    "<w:fldSimple w:instr=\" PAGE \"><w:r>" MU_FOOTER_RPR "<w:t>1</w:t></w:r></w:fldSimple>"
    "<w:r>" MU_FOOTER_RPR "<w:t xml:space=\"preserve\"> of </w:t></w:r>"
    "<w:fldSimple w:instr=\" NUMPAGES \"><w:r>" MU_FOOTER_RPR "<w:t>1</w:t></w:r></w:fldSimple>"
    "</w:p></w:ftr>";

constexpr std::string_view kFooterRelsHead =
    MU_DECL
    "<Relationships xmlns=\"" MU_NS_RELS "\">"
    "<Relationship Id=\"rId1\" Type=\"" MU_REL_TYPE "hyperlink\" Target=\"";
constexpr std::string_view kFooterRelsTail = "\" TargetMode=\"External\"/></Relationships>";

// The style sheet: a line feed after the root's start tag and after each of
// its children, so that it diffs well; none after the closing tag.
constexpr std::string_view kStyles =
    MU_DECL
    "<w:styles xmlns:w=\"" MU_NS_W "\">\n"
    "<w:docDefaults>"
    "<w:rPrDefault><w:rPr>"
    "<w:rFonts w:ascii=\"Calibri\" w:hAnsi=\"Calibri\" w:eastAsia=\"Calibri\" w:cs=\"Calibri\"/>"
    "<w:sz w:val=\"22\"/><w:szCs w:val=\"22\"/><w:lang w:val=\"en-AU\"/>"
    "</w:rPr></w:rPrDefault>"
    "<w:pPrDefault><w:pPr><w:spacing w:after=\"160\" w:line=\"276\" w:lineRule=\"auto\"/></w:pPr></w:pPrDefault>"
    "</w:docDefaults>\n"
    "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\">"
    "<w:name w:val=\"Normal\"/><w:qFormat/>"
    "</w:style>\n"
    "<w:style w:type=\"paragraph\" w:styleId=\"Title\">"
    "<w:name w:val=\"Title\"/><w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:qFormat/>"
    "<w:pPr><w:keepNext/><w:spacing w:after=\"120\"/><w:outlineLvl w:val=\"0\"/></w:pPr>"
    "<w:rPr><w:b/><w:color w:val=\"1F3864\"/><w:sz w:val=\"40\"/><w:szCs w:val=\"40\"/></w:rPr>"
    "</w:style>\n"
    "<w:style w:type=\"paragraph\" w:styleId=\"Heading1\">"
    "<w:name w:val=\"heading 1\"/><w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:qFormat/>"
    "<w:pPr><w:keepNext/><w:spacing w:before=\"360\" w:after=\"80\"/><w:outlineLvl w:val=\"0\"/></w:pPr>"
    "<w:rPr><w:b/><w:color w:val=\"1F3864\"/><w:sz w:val=\"32\"/><w:szCs w:val=\"32\"/></w:rPr>"
    "</w:style>\n"
    "<w:style w:type=\"paragraph\" w:styleId=\"Heading2\">"
    "<w:name w:val=\"heading 2\"/><w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:qFormat/>"
    "<w:pPr><w:keepNext/><w:spacing w:before=\"240\" w:after=\"80\"/><w:outlineLvl w:val=\"1\"/></w:pPr>"
    "<w:rPr><w:b/><w:color w:val=\"1F3864\"/><w:sz w:val=\"26\"/><w:szCs w:val=\"26\"/></w:rPr>"
    "</w:style>\n"
    "<w:style w:type=\"paragraph\" w:styleId=\"Heading3\">"
    "<w:name w:val=\"heading 3\"/><w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:qFormat/>"
    "<w:pPr><w:keepNext/><w:spacing w:before=\"200\" w:after=\"60\"/><w:outlineLvl w:val=\"2\"/></w:pPr>"
    "<w:rPr><w:b/><w:sz w:val=\"23\"/><w:szCs w:val=\"23\"/></w:rPr>"
    "</w:style>\n"
    "<w:style w:type=\"paragraph\" w:customStyle=\"1\" w:styleId=\"Meta\">"
    "<w:name w:val=\"Details\"/><w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/>"
    "<w:pPr><w:spacing w:after=\"200\"/></w:pPr>"
    "<w:rPr><w:i/><w:color w:val=\"6E6E6E\"/><w:sz w:val=\"20\"/><w:szCs w:val=\"20\"/></w:rPr>"
    "</w:style>\n"
    "<w:style w:type=\"paragraph\" w:customStyle=\"1\" w:styleId=\"ListItem\">"
    "<w:name w:val=\"List item\"/><w:basedOn w:val=\"Normal\"/>"
    "<w:pPr><w:spacing w:after=\"60\"/></w:pPr>"
    "</w:style>\n"
    "<w:style w:type=\"paragraph\" w:styleId=\"Quote\">"
    "<w:name w:val=\"Quote\"/><w:basedOn w:val=\"Normal\"/><w:qFormat/>"
    "<w:pPr><w:ind w:left=\"567\" w:right=\"567\"/></w:pPr>"
    "<w:rPr><w:i/><w:color w:val=\"555555\"/></w:rPr>"
    "</w:style>\n"
    "</w:styles>";

constexpr std::string_view kBodyOpen =
    MU_DECL "<w:document xmlns:w=\"" MU_NS_W "\" xmlns:r=\"" MU_NS_R "\"><w:body>";
constexpr std::string_view kBodyClose =
    "<w:sectPr><w:footerReference w:type=\"default\" r:id=\"rId2\"/>"
    "<w:pgSz w:w=\"11906\" w:h=\"16838\"/>"
    "<w:pgMar w:top=\"1247\" w:right=\"1247\" w:bottom=\"1247\" w:left=\"1247\" "
    "w:header=\"709\" w:footer=\"709\" w:gutter=\"0\"/>"
    "</w:sectPr></w:body></w:document>";

constexpr std::string_view kCoreOpen =
    MU_DECL
    "<cp:coreProperties"
    " xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\""
    " xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
    " xmlns:dcterms=\"http://purl.org/dc/terms/\""
    " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
    "<dc:title>";
constexpr std::string_view kCoreCreator = "</dc:title><dc:creator>";
constexpr std::string_view kCoreCreated =
    "</dc:creator><dcterms:created xsi:type=\"dcterms:W3CDTF\">";
constexpr std::string_view kCoreModified =
    "</dcterms:created><dcterms:modified xsi:type=\"dcterms:W3CDTF\">";
constexpr std::string_view kCoreClose = "</dcterms:modified></cp:coreProperties>";

constexpr std::string_view kAppOpen =
    MU_DECL
    "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\">"
    "<Application>";
constexpr std::string_view kAppClose = "</Application></Properties>";

#undef MU_FOOTER_RPR
#undef MU_REL_TYPE
#undef MU_NS_RELS
#undef MU_NS_R
#undef MU_NS_W
#undef MU_DECL

}  // namespace

std::string_view docxContentTypesPart() { return kContentTypes; }
std::string_view docxPackageRelsPart() { return kPackageRels; }
std::string_view docxDocumentRelsPart() { return kDocumentRels; }
std::string_view docxStylesPart() { return kStyles; }
std::string_view docxBodyOpen() { return kBodyOpen; }
std::string_view docxBodyClose() { return kBodyClose; }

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

// The parts that hold build-time constants are put together once. The
// constants hold no XML specials (the build checks the publisher link), so
// they go in unescaped.
std::string_view docxAppPart() {
  static const std::string part = std::string(kAppOpen) + kProductName + std::string(kAppClose);
  return part;
}

std::string_view docxFooterPart() {
  static const std::string part =
      std::string(kFooterHead) + kPublisherText + std::string(kFooterTail);
  return part;
}

std::string_view docxFooterRelsPart() {
  static const std::string part =
      std::string(kFooterRelsHead) + kPublisherURL + std::string(kFooterRelsTail);
  return part;
}

}  // namespace murmuro
