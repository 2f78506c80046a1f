// Reading back what the writers compressed, for the benchmarks that measure
// the zlib floor on the same bytes. Needs zlib linked.
#pragma once

#include <zlib.h>

#include <string>
#include <string_view>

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

}  // namespace murmuro::bench
