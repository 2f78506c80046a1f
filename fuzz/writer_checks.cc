/*
 * Reads finished files back with small parsers of its own and ends the process at the first
 * breach, so a check that returns has passed. For a .docx, control goes from the zip's end record
 * through the central directory to each local header and its data, and the XML parts go on to the
 * tag check. For a PDF it goes from the last startxref to the table and from there to each object
 * in use.
 */
#include "fuzz/writer_checks.h"

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/utf8.h"

namespace murmuro::fuzz {

// Never returns, and the checks rely on that: the code after a failed test would otherwise index
// or slice with values just found wrong.
void fail(const char* what) {
  fprintf(stderr, "writer check failed: %s\n", what);
  abort();
}

namespace {

// Reads a little-endian number of up to four bytes, highest byte first: 50 4B 03 04 becomes
// 0x04034B50. The bounds test here also guards the header reads in checkDOCX.
uint32_t le(std::string_view s, size_t at, int bytes) {
  if (at + bytes > s.size()) fail("zip field past the end");
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(s[at + i]);
  return v;
}

std::string inflateRaw(std::string_view in, size_t expected) {
  std::string out(expected, '\0');
  z_stream z{};
  // Negative window bits select raw deflate, since zip entries carry no zlib header.
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) fail("inflateInit2");
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  // The output buffer is exactly the recorded size, so a longer stream cannot reach Z_STREAM_END,
  // and a shorter one is caught by the count produced.
  int rc = inflate(&z, Z_FINISH);
  size_t produced = z.total_out;
  inflateEnd(&z);
  if (rc != Z_STREAM_END || produced != expected) fail("zip entry does not inflate to its size");
  return out;
}

}  // namespace

// Validity comes first so that the decoding loop meets only well-formed sequences.
void checkXML(std::string_view xml) {
  if (validUTF8(xml) != xml) fail("XML part is not UTF-8");
  size_t pos = 0;
  while (pos < xml.size()) {
    char32_t cp = decodeUTF8(xml, pos);
    if ((cp < 0x20 && cp != '\t' && cp != '\n' && cp != '\r') || cp == 0xFFFE || cp == 0xFFFF)
      fail("XML part holds a forbidden character");
  }
  std::vector<std::string_view> open;
  // Keeps a stack of open element names: in <a><b/></a>, a is pushed, b/ is passed over and /a
  // pops. A tag ends at the first '>', so writers must escape that character in attribute values.
  for (size_t i = xml.find('<'); i != std::string_view::npos; i = xml.find('<', i + 1)) {
    size_t end = xml.find('>', i);
    if (end == std::string_view::npos) fail("unclosed tag");
    std::string_view tag = xml.substr(i + 1, end - i - 1);
    if (tag.empty()) fail("empty tag");
    if (tag[0] == '?' || tag[0] == '!') continue;
    if (tag.find('<') != std::string_view::npos) fail("'<' inside a tag");
    if (tag[0] == '/') {
      if (open.empty() || open.back() != tag.substr(1)) fail("closing tag out of order");
      open.pop_back();
    } else if (tag.back() != '/') {
      // Attributes are cut off here, because the closing tag repeats the bare name.
      open.push_back(tag.substr(0, tag.find_first_of(" \t\r\n")));
    }
  }
  if (!open.empty()) fail("element left open");
}

void checkDOCX(std::string_view zip) {
  // The end-of-central-directory record: the archive has no comment.
  if (zip.size() < 22) fail("zip too short");
  // Without a comment the record is exactly 22 bytes, which fixes its place; any byte after it
  // fails the signature test.
  const size_t eocd = zip.size() - 22;
  if (le(zip, eocd, 4) != 0x06054b50) fail("no end-of-central-directory record");
  const uint32_t count = le(zip, eocd + 10, 2);
  size_t at = le(zip, eocd + 16, 4);
  bool sawDocument = false;
  for (uint32_t n = 0; n < count; ++n) {
    if (le(zip, at, 4) != 0x02014b50) fail("bad central directory entry");
    const uint32_t method = le(zip, at + 10, 2), crc = le(zip, at + 16, 4);
    const uint32_t csize = le(zip, at + 20, 4), usize = le(zip, at + 24, 4);
    const uint32_t nameLen = le(zip, at + 28, 2), extra = le(zip, at + 30, 2),
                   comment = le(zip, at + 32, 2);
    const size_t local = le(zip, at + 42, 4);
    if (at + 46 + nameLen > zip.size()) fail("entry name past the end");
    const std::string_view name = zip.substr(at + 46, nameLen);
    at += 46 + nameLen + extra + comment;

    if (le(zip, local, 4) != 0x04034b50) fail("central directory points off a local header");
    // The local header's own name and extra lengths are used, as its extra field may differ in
    // length from the directory's.
    const size_t dataAt = local + 30 + le(zip, local + 26, 2) + le(zip, local + 28, 2);
    if (dataAt + csize > zip.size()) fail("entry data past the end");
    std::string_view stored = zip.substr(dataAt, csize);
    std::string data = method == 8   ? inflateRaw(stored, usize)
                       : method == 0 ? std::string(stored)
                                     : (fail("unknown compression method"), std::string());
    // The CRC covers the uncompressed bytes, so it is taken after inflating.
    if (crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())) !=
        crc)
      fail("entry CRC mismatch");
    if (name.ends_with(".xml") || name.ends_with(".rels")) checkXML(data);
    sawDocument |= name == "word/document.xml";
  }
  if (!sawDocument) fail("no word/document.xml");
}

void checkPDF(std::string_view pdf) {
  const size_t sx = pdf.rfind("startxref");
  if (sx == std::string_view::npos) fail("no startxref");
  // The copy into a string gives strtoul the terminating NUL that a view lacks.
  const size_t xref = std::strtoul(std::string(pdf.substr(sx + 9, 24)).c_str(), nullptr, 10);
  if (pdf.substr(xref, 5) != "xref\n") fail("startxref does not point at xref");
  unsigned first = 0, count = 0;
  int used = 0;
  // %n stores how many characters were consumed and is not counted in the result, hence 2. That
  // length places the first entry.
  if (sscanf(std::string(pdf.substr(xref + 5, 40)).c_str(), "%u %u\n%n", &first, &count, &used) !=
      2)
    fail("bad xref subsection header");
  size_t entry = xref + 5 + static_cast<size_t>(used);
  // Entries are 20 bytes each: a ten-digit offset, a five-digit generation and, at index 17, n for
  // in use. With first 0, entry 3 must point at "3 0 obj".
  for (unsigned i = 0; i < count; ++i, entry += 20) {
    std::string_view e = pdf.substr(entry, 20);
    if (e.size() != 20) fail("xref table cut short");
    if (e[17] != 'n') continue;
    const size_t offset = std::strtoul(std::string(e.substr(0, 10)).c_str(), nullptr, 10);
    const std::string want = std::to_string(first + i) + " 0 obj";
    if (pdf.substr(offset, want.size()) != want) fail("xref offset does not point at its object");
  }
}

}  // namespace murmuro::fuzz
