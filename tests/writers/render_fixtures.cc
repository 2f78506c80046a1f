// Renders the fixture documents in Markdown, plain text, RTF and Word into a folder,
// for check_documents.py to open with outside tools.
//   render_fixtures OUTDIR
#include <cstdio>
#include <fstream>
#include <string>

#include "base/timestamp.h"
#include "tests/writers/writer_fixtures.h"
#include "writers/docx_writer.h"
#include "writers/markdown_writer.h"
#include "writers/rtf_writer.h"
#include "writers/text_writer.h"

namespace {

bool save(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace murmuro;
  using namespace murmuro::fixtures;
  if (argc != 2) {
    std::fprintf(stderr, "usage: render_fixtures OUTDIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  // The small document's time is fixed so that its parts match the golden files.
  const Timestamp goldenTime = fromCivil(2025, 3, 4, 9, 15, 0, 0, 3600);
  const std::pair<std::string, Document> docs[] = {
      {"small", smallDocument()},     {"sample", sampleDocument()},   {"lists", listsDocument()},
      {"markup", markupDocument()},   {"scripts", scriptsDocument()}, {"long", longDocument(150)},
      {"hostile", hostileDocument()}, {"empty", Document{}},
  };
  for (const auto& [name, doc] : docs) {
    Result<std::string> docx = renderDOCX(doc, goldenTime);
    if (!docx.ok()) {
      std::fprintf(stderr, "%s.docx: %s\n", name.c_str(), docx.error().text().c_str());
      return 1;
    }
    const std::string base = dir + "/" + name;
    if (!save(base + ".docx", *docx) || !save(base + ".rtf", renderRTF(doc)) ||
        !save(base + ".txt", renderText(doc)) || !save(base + ".md", renderMarkdown(doc))) {
      std::fprintf(stderr, "cannot write %s.*\n", base.c_str());
      return 1;
    }
  }
  return 0;
}
