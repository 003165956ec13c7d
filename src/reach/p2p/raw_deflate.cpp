/*
 * Compresses and expands whole buffers as raw deflate data with zlib, each in a single call.
 * Compression reuses one state per thread, while expansion sets up a new one each time and
 * enforces an output limit. Both return nullopt on failure.
 */
#include "reach/p2p/raw_deflate.h"

#include <zlib.h>

namespace tovrane {

namespace {

// The negative sign tells zlib to leave out its header and checksum; 15 means a 32 KiB window.
constexpr int kRawWindowBits = -15;

Bytef* input(std::string_view data) {
  // The cast only satisfies zlib's non-const input pointer; zlib does not write through it.
  return reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
}

// zlib's compressor state is about 256 KB; set up afresh for every envelope, allocating and
// clearing it costs far more than compressing an SDP. Each thread keeps one and resets it.
class Compressor {
 public:
  Compressor() {
    ready_ = deflateInit2(&stream_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kRawWindowBits, 8,
                          Z_DEFAULT_STRATEGY) == Z_OK;
  }
  ~Compressor() {
    if (ready_) deflateEnd(&stream_);
  }
  // A copy would release the same zlib state twice.
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;

  std::optional<std::string> compress(std::string_view data) {
    // Resetting first also clears what a failed earlier call left behind.
    if (!ready_ || deflateReset(&stream_) != Z_OK) return std::nullopt;
    // deflateBound() gives the worst-case size, so one Z_FINISH call has room to complete.
    std::string out(deflateBound(&stream_, data.size()), '\0');
    stream_.next_in = input(data);
    stream_.avail_in = static_cast<uInt>(data.size());
    stream_.next_out = reinterpret_cast<Bytef*>(out.data());
    stream_.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream_, Z_FINISH);
    if (result != Z_STREAM_END) return std::nullopt;
    out.resize(stream_.total_out);
    return out;
  }

 private:
  z_stream stream_{};
  bool ready_ = false;
};

}  // namespace

std::optional<std::string> rawDeflate(std::string_view data) {
  thread_local Compressor compressor;
  return compressor.compress(data);
}

std::optional<std::string> rawInflate(std::string_view data, std::size_t maxBytes) {
  z_stream stream{};
  if (inflateInit2(&stream, kRawWindowBits) != Z_OK) return std::nullopt;
  // The extra byte exposes output over the limit: with maxBytes 10, a stream of 11 bytes fits but
  // is rejected by its size, and a longer one never reaches Z_STREAM_END. Truncated input fails
  // the same way.
  std::string out(maxBytes + 1, '\0');
  stream.next_in = input(data);
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = inflate(&stream, Z_FINISH);
  const std::size_t produced = stream.total_out;
  inflateEnd(&stream);
  if (result != Z_STREAM_END || produced > maxBytes) return std::nullopt;
  out.resize(produced);
  return out;
}

}  // namespace tovrane
