#include "platform/linux/x11_selection_reader.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/utf8.h"
#include "platform/linux/rgba_image.h"
#include "platform/linux/x11_connection.h"

namespace tovrane {

// Named, not anonymous: the reader's Impl holds a SelectionConnection.
namespace selection_reading {

using Clock = std::chrono::steady_clock;

// More than this from one owner is given up: no picture we take decodes from more.
constexpr std::size_t kMaxTransferBytes = X11SelectionReader::kMaxPixelBytes;

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using Event = std::unique_ptr<xcb_generic_event_t, FreeDeleter>;

// What the owner wrote: the property's type and its bytes, and for a picture its format.
struct Transfer {
  xcb_atom_t type = XCB_NONE;
  std::string bytes;
  std::string_view format{};
};

enum class SelectionContent { text, picture };

// A target to ask for; a picture's carries the format of its file ("png"), text's none.
struct Target {
  xcb_atom_t atom = XCB_NONE;
  std::string_view format{};
};

// The picture formats asked for, best first: PNG keeps alpha and is what most owners offer; an
// owner that offers JPEG mostly holds a photo's own file; then the lossless formats, then WebP
// (often lossy) and GIF (at most 256 colours).
constexpr std::pair<const char*, std::string_view> kPictureTargets[] = {
    {"image/png", "png"}, {"image/jpeg", "jpeg"}, {"image/tiff", "tiff"},
    {"image/bmp", "bmp"}, {"image/webp", "webp"}, {"image/gif", "gif"},
};

// One connection with a hidden window of its own that receives the selection. Used by the
// reader's thread only.
class SelectionConnection {
 public:
  // None when the server cannot be reached.
  static std::unique_ptr<SelectionConnection> open(const std::string* displayName, int stopFd) {
    xcb_connection_t* connection = nullptr;
    {
      std::lock_guard lock(x11ConnectionLock());
      connection = xcb_connect(displayName ? displayName->c_str() : nullptr, nullptr);
    }
    if (xcb_connection_has_error(connection) != 0) {
      xcb_disconnect(connection);
      return nullptr;
    }
    return std::unique_ptr<SelectionConnection>(new SelectionConnection(connection, stopFd));
  }

  ~SelectionConnection() { xcb_disconnect(connection_); }
  SelectionConnection(const SelectionConnection&) = delete;
  SelectionConnection& operator=(const SelectionConnection&) = delete;

  // The targets to ask for text, best first: UTF-8, else Latin-1.
  std::vector<Target> textTargets() const { return {{utf8String_}, {XCB_ATOM_STRING}}; }

  // Every picture target this connection knows, best first.
  const std::vector<Target>& pictureTargets() const { return pictureTargets_; }

  // The targets the owner lists. None when there is no owner, it lists none, or convert() gives
  // nothing.
  std::optional<std::vector<xcb_atom_t>> offeredTargets(std::chrono::milliseconds patience) {
    const auto transfer = convert({targets_}, patience);
    if (!transfer) return std::nullopt;
    std::vector<xcb_atom_t> atoms(transfer->bytes.size() / sizeof(xcb_atom_t));
    std::memcpy(atoms.data(), transfer->bytes.data(), atoms.size() * sizeof(xcb_atom_t));
    return atoms;
  }

  // The CLIPBOARD selection converted to `target`. None when there is no owner, the owner
  // refused or answered with another type, kept silent for longer than `patience`, sent more
  // than kMaxTransferBytes, or the reader is stopping; after the last three the connection is
  // spent (see spent()).
  std::optional<Transfer> convert(Target wanted, std::chrono::milliseconds patience) {
    const xcb_atom_t target = wanted.atom;
    xcb_convert_selection(connection_, window_, clipboard_, target, property_, XCB_CURRENT_TIME);
    xcb_flush(connection_);
    const Event answer = waitFor<xcb_selection_notify_event_t>(
        XCB_SELECTION_NOTIFY, Clock::now() + patience,
        [&](const xcb_selection_notify_event_t& notify) {
          return notify.requestor == window_ && notify.selection == clipboard_ &&
                 notify.target == target;
        });
    const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(answer.get());
    if (notify == nullptr || notify->property == XCB_NONE) return std::nullopt;  // or refused
    const xcb_atom_t property = notify->property;
    // Deleting the property is also what asks an incremental owner for its first part.
    auto transfer = take(property);
    if (transfer && transfer->type == incr_) transfer = incremental(property, target, patience);
    // Some owners (xclip among them) answer every target with what they hold. The list of
    // targets is of type ATOM (older owners call it TARGETS).
    if (!transfer ||
        (transfer->type != target && !(target == targets_ && transfer->type == XCB_ATOM_ATOM))) {
      return std::nullopt;
    }
    transfer->format = wanted.format;
    return transfer;
  }

  // Whether a conversion was cut short, so its owner may still write to the window: a new
  // connection keeps that late answer from passing for a later read's.
  bool spent() const { return spent_ || xcb_connection_has_error(connection_) != 0; }

 private:
  SelectionConnection(xcb_connection_t* connection, int stopFd)
      : connection_(connection), stopFd_(stopFd) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    window_ = xcb_generate_id(connection_);
    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                      &events);
    const char* names[] = {"CLIPBOARD", "UTF8_STRING", "TARGETS", "INCR", "TOVRANE_SELECTION"};
    xcb_atom_t* atoms[] = {&clipboard_, &utf8String_, &targets_, &incr_, &property_};
    std::vector<xcb_intern_atom_cookie_t> cookies;
    for (const char* name : names) cookies.push_back(intern(name));
    for (const auto& [name, format] : kPictureTargets) cookies.push_back(intern(name));
    for (std::size_t i = 0; i < cookies.size(); ++i) {
      xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection_, cookies[i], nullptr);
      const xcb_atom_t atom = reply != nullptr ? reply->atom : XCB_NONE;
      std::free(reply);
      if (i < std::size(names)) {
        *atoms[i] = atom;
      } else if (atom != XCB_NONE) {
        pictureTargets_.push_back({atom, kPictureTargets[i - std::size(names)].second});
      }
    }
  }

  xcb_intern_atom_cookie_t intern(const char* name) {
    return xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(strlen(name)), name);
  }

  // The next event of the type (XCB_SELECTION_NOTIFY or XCB_PROPERTY_NOTIFY) that matches, other
  // events dropped; none when nextEvent() gives none.
  template <typename Notify>
  Event waitFor(std::uint8_t type, Clock::time_point deadline,
                const std::function<bool(const Notify&)>& matches) {
    for (;;) {
      Event event = nextEvent(deadline);
      if (!event) return nullptr;
      if ((event->response_type & 0x7F) == type &&
          matches(*reinterpret_cast<const Notify*>(event.get()))) {
        return event;
      }
    }
  }

  // The next event, waiting until the deadline; none at the deadline, when the reader is
  // stopping or when the connection broke.
  Event nextEvent(Clock::time_point deadline) {
    for (;;) {
      if (Event event{xcb_poll_for_event(connection_)}) return event;
      if (xcb_connection_has_error(connection_) != 0) return nullptr;
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
        spent_ = true;
        return nullptr;
      }
      pollfd ready[] = {{xcb_get_file_descriptor(connection_), POLLIN, 0}, {stopFd_, POLLIN, 0}};
      if (poll(ready, 2, static_cast<int>(left)) < 0 && errno != EINTR) return nullptr;
      if (ready[1].revents != 0) {
        spent_ = true;
        return nullptr;
      }
    }
  }

  // The property's whole value, deleted from the window as it is read.
  std::optional<Transfer> take(xcb_atom_t property) {
    // In 4-byte units; four times it still fits the server's 32-bit byte count.
    constexpr std::uint32_t kEverything = 0x3FFFFFFF;
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(connection_,
                               xcb_get_property(connection_, 1, window_, property,
                                                XCB_GET_PROPERTY_TYPE_ANY, 0, kEverything),
                               nullptr);
    if (reply == nullptr) return std::nullopt;
    const auto* value = static_cast<const char*>(xcb_get_property_value(reply));
    Transfer transfer{reply->type,
                      std::string(value, static_cast<std::size_t>(
                                             std::max(0, xcb_get_property_value_length(reply))))};
    std::free(reply);
    return transfer;
  }

  // An INCR transfer: each new value of the property is the next part, until an empty one.
  std::optional<Transfer> incremental(xcb_atom_t property, xcb_atom_t target,
                                      std::chrono::milliseconds patience) {
    Transfer whole{target, {}};
    for (;;) {
      const Event change = waitFor<xcb_property_notify_event_t>(
          XCB_PROPERTY_NOTIFY, Clock::now() + patience,
          [&](const xcb_property_notify_event_t& notify) {
            return notify.window == window_ && notify.atom == property &&
                   notify.state == XCB_PROPERTY_NEW_VALUE;
          });
      if (!change) return std::nullopt;
      auto part = take(property);
      if (!part) return std::nullopt;
      if (part->bytes.empty()) return whole;
      if (part->bytes.size() > kMaxTransferBytes - whole.bytes.size()) {
        spent_ = true;
        return std::nullopt;
      }
      whole.type = part->type;
      whole.bytes += part->bytes;
    }
  }

  xcb_connection_t* connection_;
  int stopFd_;
  xcb_window_t window_ = XCB_NONE;
  xcb_atom_t clipboard_ = XCB_NONE;
  xcb_atom_t utf8String_ = XCB_NONE;
  xcb_atom_t targets_ = XCB_NONE;
  xcb_atom_t incr_ = XCB_NONE;
  xcb_atom_t property_ = XCB_NONE;
  std::vector<Target> pictureTargets_;
  bool spent_ = false;
};

std::string latin1ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) utf8::append(out, static_cast<unsigned char>(c));
  return out;
}

// The picture in the file the owner sent.
std::optional<ClipboardImage> decodePicture(const Transfer& transfer,
                                            const PictureDecoder* otherFormats) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(transfer.bytes.data());
  const std::span bytes(data, transfer.bytes.size());
  constexpr std::size_t kLimit = X11SelectionReader::kMaxPixelBytes;
  if (transfer.format == "png") {
    auto png = decodePng(bytes, kLimit);
    if (!png) return std::nullopt;
    return ClipboardImage{png->image.width, png->image.height, std::move(png->image.pixels),
                          png->hasAlpha};
  }
  if (transfer.format == "jpeg") {
    auto jpeg = decodeJpeg(bytes, kLimit);
    if (!jpeg) return std::nullopt;
    return ClipboardImage{jpeg->width, jpeg->height, std::move(jpeg->pixels), false};
  }
  if (otherFormats == nullptr) return std::nullopt;
  return otherFormats->decode(bytes, transfer.format, kLimit);
}

}  // namespace selection_reading

struct X11SelectionReader::Impl {
  Impl(MainQueue& queue, const PictureDecoder* decoder, const char* name,
       std::chrono::milliseconds readLimit)
      : mainQueue(queue),
        otherFormats(decoder),
        displayName(name ? std::optional<std::string>(name) : std::nullopt),
        limit(readLimit) {
    thread = std::thread([this] { run(); });
  }

  // Posts the read's result to the main queue, unless the reader is stopping: a read cut short
  // by stop() has no result.
  void answer(Task task) {
    std::lock_guard lock(mutex);
    if (!stopping) mainQueue.post(std::move(task));
  }

  void enqueue(std::function<void()> job) {
    std::lock_guard lock(mutex);
    if (stopping) return;
    jobs.push_back(std::move(job));
    wake.notify_one();
  }

  void stop() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
      jobs.clear();
    }
    wake.notify_one();
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = write(stopFd, &one, sizeof one);
    if (thread.joinable()) thread.join();
  }

  void run() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex);
        wake.wait(lock, [this] { return stopping || !jobs.empty(); });
        if (stopping) break;
        job = std::move(jobs.front());
        jobs.pop_front();
      }
      job();
    }
    connection.reset();
  }

  // The selection converted to the first of the targets its owner gives; the connection is
  // dropped when the read was cut short.
  std::optional<selection_reading::Transfer> read(selection_reading::SelectionContent content) {
    if (!connection) {
      connection = selection_reading::SelectionConnection::open(
          displayName ? &*displayName : nullptr, stopFd);
    }
    if (!connection) return std::nullopt;
    std::optional<selection_reading::Transfer> result;
    for (const auto& target : targetsFor(content)) {
      result = connection->convert(target, limit);
      if (result || connection->spent()) break;
    }
    if (connection->spent()) connection.reset();
    return result;
  }

  // Text's targets; or the picture targets in formats read here, of those the owner lists when
  // it lists its targets at all.
  std::vector<selection_reading::Target> targetsFor(selection_reading::SelectionContent content) {
    if (content == selection_reading::SelectionContent::text) return connection->textTargets();
    const auto offered = connection->offeredTargets(limit);
    std::vector<selection_reading::Target> wanted;
    if (connection->spent()) return wanted;
    for (const auto& target : connection->pictureTargets()) {
      if (offered && std::find(offered->begin(), offered->end(), target.atom) == offered->end()) {
        continue;
      }
      if (readable(target.format)) wanted.push_back(target);
    }
    return wanted;
  }

  bool readable(std::string_view format) {
    if (format == "png" || format == "jpeg") return true;
    if (otherFormats == nullptr) return false;
    // Asked once, on the reader's thread: the decoder may have to look its plugins up.
    const auto known = decodable.find(format);
    if (known != decodable.end()) return known->second;
    return decodable[format] = otherFormats->decodes(format);
  }

  MainQueue& mainQueue;
  const PictureDecoder* const otherFormats;
  std::map<std::string_view, bool> decodable;  // the thread's alone
  const std::optional<std::string> displayName;
  const std::chrono::milliseconds limit;
  const int stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> jobs;
  bool stopping = false;
  std::unique_ptr<selection_reading::SelectionConnection> connection;  // the thread's alone
  std::thread thread;
};

X11SelectionReader::X11SelectionReader(MainQueue& mainQueue, const PictureDecoder* otherFormats,
                                       const char* displayName, std::chrono::milliseconds limit)
    : impl_(std::make_unique<Impl>(mainQueue, otherFormats, displayName, limit)) {}

X11SelectionReader::~X11SelectionReader() {
  stop();
  close(impl_->stopFd);
}

void X11SelectionReader::stop() { impl_->stop(); }

void X11SelectionReader::readText(TextRead done) {
  impl_->enqueue([impl = impl_.get(), done = std::move(done)]() mutable {
    const auto transfer = impl->read(selection_reading::SelectionContent::text);
    std::string text;
    if (transfer && transfer->type == XCB_ATOM_STRING) {
      text = selection_reading::latin1ToUtf8(transfer->bytes);
    } else if (transfer) {
      // Owners do send ill-formed UTF-8; each bad sequence becomes U+FFFD.
      text = utf8::prefixBytesReplacingBroken(transfer->bytes, SIZE_MAX);
    }
    impl->answer(
        [done = std::move(done), text = std::move(text)]() mutable { done(std::move(text)); });
  });
}

void X11SelectionReader::readImage(ImageRead done) {
  impl_->enqueue([impl = impl_.get(), done = std::move(done)]() mutable {
    const auto transfer = impl->read(selection_reading::SelectionContent::picture);
    std::optional<ClipboardImage> image;
    if (transfer) image = selection_reading::decodePicture(*transfer, impl->otherFormats);
    impl->answer(
        [done = std::move(done), image = std::move(image)]() mutable { done(std::move(image)); });
  });
}

}  // namespace tovrane
