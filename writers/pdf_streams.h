// The compressed streams of a PDF file: zlib framing (RFC 1950) around raw
// Deflate at the default level, as /FlateDecode reads it.
//
// The page content streams are made piece by piece. Each page's content is
// written and compressed soon after the page is laid out: while the pages
// are laid out on the calling thread, worker threads of the bounded pool
// (base/parallel.h) write and compress the pages done so far, each page by
// one thread while its text is fresh in that core's cache. Pages are handed
// over a few at a time, each batch taken by one worker, so that a page
// costs the threads neither a lock nor a wake-up of its own; the layout
// compresses a batch itself whenever a few wait, so only those few are
// ever held unwritten. The footer, which needs the final page count, follows
// as a stored block of the same stream. Every page is compressed on its
// own, so the bytes do not depend on the number of threads.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/mutex.h"

namespace murmuro {

// A stream's bytes, compressed unless zlib could not work (out of memory):
// a larger file beats a broken one.
struct PdfStream {
  std::string bytes;
  bool compressed = false;
};

// `data` as one stream.
PdfStream pdfStream(std::string_view data);

class PdfPageStreams {
 public:
  // Runs `layout`, which adds pages, with the pool compressing them beside
  // it. Pages added outside run() are compressed at once. While no page
  // waits, the pool's threads take up `other` work: other(worker) does one
  // piece of it on pool thread `worker` (from 0), or returns false when no
  // piece is ready; wake() says that one may be now.
  void run(const std::function<void()>& layout, const std::function<bool(std::size_t)>& other);
  void wake();

  // Takes a complete page: `content` writes its content, all but its
  // footer, once, on whichever thread compresses it.
  using Content = std::function<std::string()>;
  void add(Content content);

  // The number of pages added.
  std::size_t size() const { return pages_.size(); }

  // Page k's stream (k from 0) ending with `footer`, once run() has
  // returned; it gives up the page's bytes, so it is taken once.
  PdfStream take(std::size_t k, std::string_view footer);

 private:
  // A page's content without its footer: open Deflate blocks with the
  // checksum and length of what they hold, or the content itself.
  struct Body {
    std::string bytes;
    bool compressed = false;
    unsigned long adler = 0;
  };
  struct Waiting {
    Body* body;
    Content content;
  };
  using Batch = std::vector<Waiting>;
  static void compress(Body& body, const Content& content);
  // Compresses the pages of `batch`, letting go of what each was written
  // from before the next.
  static void compress(Batch& batch);
  // Hands the pages added since the last hand-over to the workers, or
  // compresses the oldest pages waiting when enough wait.
  void handOver();
  // Compresses waiting pages and does `other` work until none is left and
  // no more will come.
  void work(std::size_t worker, const std::function<bool(std::size_t)>* other);

  std::deque<Body> pages_;  // stable addresses while pages are added
  // On the layout's thread: whether run() is laying out pages, and the
  // pages added since the last hand-over.
  bool layingOut_ = false;
  Batch added_;
  Mutex mu_;
  CondVar changed_;
  std::deque<Batch> waiting_ GUARDED_BY(mu_);
  std::size_t waitingPages_ GUARDED_BY(mu_) = 0;
  bool running_ GUARDED_BY(mu_) = false;
  std::size_t waitingLimit_ GUARDED_BY(mu_) = 0;  // pages that may wait for a worker
  std::size_t wakes_ GUARDED_BY(mu_) = 0;         // pages added and wake() calls so far
};

}  // namespace murmuro
