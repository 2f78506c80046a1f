// Reading back what the writers compressed, for the benchmarks that measure
// the zlib floor on the same bytes. Needs zlib linked.
#pragma once

#include <zlib.h>

#include <string>
#include <string_view>
#include <vector>

namespace murmuro::bench {

// Inflates the Deflate data at the start of `bytes` (zlib-wrapped, or raw as
// in ZIP entries when `raw`) up to its end.
inline std::string inflateAll(std::string_view bytes, bool raw = false) {
  z_stream z{};
  inflateInit2(&z, raw ? -15 : 15);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  std::string out;
  char buf[65536];
  int rc;
  do {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buf, sizeof buf - z.avail_out);
  } while (rc == Z_OK);
  inflateEnd(&z);
  return out;
}

// Appends to `out` every stream of the PDF `file` that is Deflate-compressed,
// inflated: page contents, font programs and the fonts' other objects alike
// (each stream's dictionary is the line before its "stream").
inline void inflatePdfStreams(std::string_view file, std::vector<std::string>& out) {
  static constexpr std::string_view kStart = ">>\nstream\n";
  for (std::size_t at = file.find(kStart); at != std::string_view::npos;
       at = file.find(kStart, at + 1)) {
    const std::size_t line = file.rfind('\n', at);
    const std::size_t from = line == std::string_view::npos ? 0 : line + 1;
    if (file.substr(from, at - from).find("/FlateDecode") == std::string_view::npos) continue;
    out.push_back(inflateAll(file.substr(at + kStart.size())));
  }
}

}  // namespace murmuro::bench
