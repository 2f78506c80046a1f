// The parts of the Word writer's package other than the body: the fixed
// texts that are the same in every .docx it writes, and the numbering and
// core properties built from a few values. The footer and its relationship
// hold the publisher link, a build-time constant.
//
// Constant data and pure functions, safe to use from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace murmuro {

// Each fixed part's whole text, declaration included.
std::string_view docxContentTypesPart();  // [Content_Types].xml
std::string_view docxPackageRelsPart();   // _rels/.rels
std::string_view docxDocumentRelsPart();  // word/_rels/document.xml.rels
std::string_view docxFooterPart();        // word/footer1.xml
std::string_view docxFooterRelsPart();    // word/_rels/footer1.xml.rels
std::string_view docxStylesPart();        // word/styles.xml
std::string_view docxSettingsPart();      // word/settings.xml
std::string_view docxAppPart();           // docProps/app.xml

// One list of the body: a w:num instance, numbered from 1 in the order of
// the lists, that restarts its level at Start.
struct DocxList {
  bool ordered = false;  // decimal numbers, else bullets
  int level = 0;         // 0 to 3
  int start = 1;
};

// word/numbering.xml: the bulleted and the decimal abstract numbering, then
// one w:num per list.
std::string docxNumberingPart(const std::vector<DocxList>& lists);

// The frame of word/document.xml: everything before the first paragraph
// (declaration, root, body) and everything after the last (the section
// properties: A4, 1247-twip margins, the footer through "rId2").
std::string_view docxBodyOpen();
std::string_view docxBodyClose();

// docProps/core.xml for a title already escaped for XML and a W3CDTF
// timestamp ("2025-03-04T09:15:00Z"), used for both created and modified.
std::string docxCorePart(std::string_view escapedTitle, std::string_view timestamp);

}  // namespace murmuro
