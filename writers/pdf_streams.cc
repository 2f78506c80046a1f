#include "writers/pdf_streams.h"

#include <zlib.h>

#include <utility>

#include "base/parallel.h"
#include "writers/deflate.h"

namespace murmuro {
namespace {

// The zlib header for Deflate with a 32 KiB window at the default level.
constexpr std::string_view kZlibHeader = "\x78\x9C";

unsigned long adlerOf(std::string_view data) {
  return adler32_z(adler32_z(0, nullptr, 0), reinterpret_cast<const Bytef*>(data.data()),
                   data.size());
}

void appendBigEndian32(std::string& out, unsigned long v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

// `data` as a final stored Deflate block; `data` is a footer, far below
// the 64 KiB a block holds. A footer compressed on its own, without the
// page before it to refer to, would save only a few bytes.
void appendStoredBlock(std::string& out, std::string_view data) {
  out += '\x01';
  const auto n = static_cast<unsigned>(data.size());
  for (unsigned v : {n, ~n}) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
  }
  out += data;
}

// Room for a page's stored footer and the checksum.
constexpr std::size_t kFooterRoom = 512;

// Pages handed to the workers at once: about a millisecond of compressing.
constexpr std::size_t kPagesPerBatch = 4;

}  // namespace

PdfStream pdfStream(std::string_view data) {
  PdfStream s;
  s.bytes = kZlibHeader;
  if (appendDeflated(s.bytes, data, DeflateEnd::kFinal, 4)) return PdfStream{std::string(data)};
  appendBigEndian32(s.bytes, adlerOf(data));
  s.compressed = true;
  return s;
}

void PdfPageStreams::compress(Body& body, const Content& write) {
  const std::string content = write();
  body.adler = adlerOf(content);
  body.bytes = kZlibHeader;
  body.compressed = !appendDeflated(body.bytes, content, DeflateEnd::kOpen, kFooterRoom);
  if (!body.compressed) body.bytes = content;
}

void PdfPageStreams::compress(Batch& batch) {
  for (Waiting& w : batch) {
    compress(*w.body, w.content);
    w.content = nullptr;
  }
}

void PdfPageStreams::run(const std::function<void()>& layout,
                         const std::function<bool(std::size_t)>& other) {
  // The machine's cores are counted once per document: the count is read
  // from the system at every call.
  const std::size_t workers = workerCount();
  {
    MutexLock lock(mu_);
    running_ = true;
    // Enough batches wait to keep every core busy, few enough to hold.
    waitingLimit_ = 2 * workers * kPagesPerBatch;
  }
  layingOut_ = true;
  alongside(
      [&] {
        layout();
        if (!added_.empty()) handOver();
        layingOut_ = false;
        {
          MutexLock lock(mu_);
          running_ = false;
        }
        changed_.notifyAll();
        work(0, nullptr);
      },
      workers - 1, [&](std::size_t worker) { work(worker, &other); });
}

void PdfPageStreams::wake() {
  {
    MutexLock lock(mu_);
    ++wakes_;
  }
  // Every waiting thread at once: the window of other work is then half
  // free, enough for all of them.
  changed_.notifyAll();
}

void PdfPageStreams::add(Content content) {
  Body& body = pages_.emplace_back();
  if (!layingOut_) {
    compress(body, content);
    return;
  }
  added_.push_back(Waiting{&body, std::move(content)});
  if (added_.size() == kPagesPerBatch) handOver();
}

void PdfPageStreams::handOver() {
  MutexLock lock(mu_);
  waitingPages_ += added_.size();
  waiting_.push_back(std::exchange(added_, Batch{}));
  added_.reserve(kPagesPerBatch);
  ++wakes_;
  if (waitingPages_ < waitingLimit_) {
    changed_.notifyOne();
    return;
  }
  // Enough wait: the layout compresses the oldest itself.
  Batch oldest = std::move(waiting_.front());
  waiting_.pop_front();
  waitingPages_ -= oldest.size();
  lock.unlock();
  compress(oldest);
}

void PdfPageStreams::work(std::size_t worker, const std::function<bool(std::size_t)>* other) {
  MutexLock lock(mu_);
  while (true) {
    if (!waiting_.empty()) {
      Batch batch = std::move(waiting_.front());
      waiting_.pop_front();
      waitingPages_ -= batch.size();
      lock.unlock();
      compress(batch);
      lock.lock();
      continue;
    }
    if (!running_) return;
    const std::size_t seen = wakes_;
    if (other != nullptr) {
      lock.unlock();
      const bool did = (*other)(worker);
      lock.lock();
      if (did) continue;
    }
    // Nothing to do until a page is added or other work woken.
    if (wakes_ == seen && running_) changed_.wait(mu_);
  }
}

PdfStream PdfPageStreams::take(std::size_t k, std::string_view footer) {
  Body body = std::move(pages_[k]);
  pages_[k] = Body{};
  PdfStream s{std::move(body.bytes), body.compressed};
  if (!s.compressed) {
    s.bytes += footer;
    return s;
  }
  appendStoredBlock(s.bytes, footer);
  appendBigEndian32(
      s.bytes, adler32_combine(body.adler, adlerOf(footer), static_cast<z_off_t>(footer.size())));
  return s;
}

}  // namespace murmuro
