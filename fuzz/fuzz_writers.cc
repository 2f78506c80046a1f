// Fuzzes every writer on documents built from the input. Beyond not
// crashing: the .docx must unzip, each part must inflate to its recorded
// size and CRC, and each XML part must be UTF-8 without characters XML
// forbids, with balanced tags; the PDF's cross-reference table must point at
// "N 0 obj" for every object it lists.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_document.h"
#include "fuzz/writer_checks.h"
#include "writers/docx_writer.h"
#include "writers/markdown_writer.h"
#include "writers/pdf_writer.h"
#include "writers/rtf_writer.h"
#include "writers/text_writer.h"

using namespace murmuro;
using murmuro::fuzz::checkDOCX;
using murmuro::fuzz::checkPDF;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Document doc = documentFromBytes(data, size);
  (void)renderMarkdown(doc);
  (void)renderText(doc);
  (void)renderRTF(doc);
  Result<std::string> docx = renderDOCX(doc);
  // A render that returns an error is accepted; only an archive that was produced is checked.
  if (docx.ok()) checkDOCX(*docx);
  checkPDF(renderPDF(doc));
  return 0;
}
