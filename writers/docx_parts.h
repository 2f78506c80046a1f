// The fixed parts of the Word writer's package: the texts that are the same
// in every .docx it writes. The footer and its relationship hold the
// publisher link, a build-time constant.
//
// Constant data, safe to read from any thread.
#pragma once

#include <string>
#include <string_view>

namespace murmuro {

// Each fixed part's whole text, declaration included.
std::string_view docxContentTypesPart();  // [Content_Types].xml
std::string_view docxPackageRelsPart();   // _rels/.rels
std::string_view docxDocumentRelsPart();  // word/_rels/document.xml.rels
std::string_view docxFooterPart();        // word/footer1.xml
std::string_view docxFooterRelsPart();    // word/_rels/footer1.xml.rels
std::string_view docxStylesPart();        // word/styles.xml
std::string_view docxAppPart();           // docProps/app.xml

// The frame of word/document.xml: everything before the first paragraph
// (declaration, root, body) and everything after the last (the section
// properties: A4, 1247-twip margins, the footer through "rId2").
std::string_view docxBodyOpen();
std::string_view docxBodyClose();

// docProps/core.xml for a title already escaped for XML and a W3CDTF
// timestamp ("2025-03-04T09:15:00Z"), used for both created and modified.
std::string docxCorePart(std::string_view escapedTitle, std::string_view timestamp);

}  // namespace murmuro
