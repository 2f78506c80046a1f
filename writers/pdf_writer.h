// The PDF writer: lays a Document out on A4 pages in one column and returns
// the bytes of a PDF 1.4 file.
//
// Text WinAnsiEncoding holds is set in the four standard Helvetica faces, not
// embedded; every other character in an installed font, embedded as a
// subset (see pdf_text.h and pdf_fonts.h). Every page has one compressed content
// stream, one text object a line, and a footer with the publisher link, its
// link annotation and "Page P of N". Pages are placed in order, then
// written and compressed as they complete, on the pool beside the placing
// (pdf_streams.h); the file is built in memory, its page streams kept as
// they were compressed. Pure functions; safe to call from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/files.h"
#include "base/timestamp.h"
#include "document/document.h"

namespace murmuro {

// What a file could not draw as its document asks: characters no installed
// font has, drawn as placeholder boxes, and the fonts passed over
// because the font libraries report them broken (their characters drawn
// with the next face that has them), each once, in the order of their
// names.
struct PdfShortfall {
  int missing = 0;
  std::vector<std::string> damagedFonts;
};

// The PDF file for `doc`. Never fails: every document, also one without
// blocks or with characters no installed font has, gives a valid file of at
// least one page. `shortfall`, when given, receives what it could not draw
// as asked.
// The document information names "Murmuro" as author and, with the
// version, as creator, and the current time as creation and modification
// date.
std::string renderPDF(const Document& doc, PdfShortfall* shortfall = nullptr);

// The same with `created` as the creation and modification date (written
// at whole seconds with its offset from UTC).
std::string renderPDF(const Document& doc, const Timestamp& created,
                      PdfShortfall* shortfall = nullptr);

// The same file as pieces that follow one another: the text between the
// streams and each stream as it was compressed, for writing without joining
// them (writePiecesToNewFile).
FilePieces renderPDFPieces(const Document& doc, const Timestamp& created,
                           PdfShortfall* shortfall = nullptr);
// The same from a document of no further use, whose blocks are dropped as
// they are placed, so that a long document and its pages are not held in
// full at once.
FilePieces renderPDFPieces(Document&& doc, const Timestamp& created,
                           PdfShortfall* shortfall = nullptr);

// A PDF literal string, parentheses included, for WinAnsi bytes: control
// bytes, 0x7F and bytes from 0x80 up as three-digit octal escapes; "(", ")"
// and backslash escaped with a backslash.
std::string pdfString(std::string_view bytes);

// A PDF hexadecimal string holding UTF-8 `text` as UTF-16BE after a
// byte-order mark, for metadata that may hold any character.
std::string pdfUnicode(std::string_view text);

}  // namespace murmuro
