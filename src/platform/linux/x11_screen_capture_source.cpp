/*
 * Captures one monitor of an X server, grabbing when damage touches it or a grab is forced, no
 * faster than the set frame rate. A capture's start() opens and prepares its own connection on the
 * caller's thread; from then on a capture thread uses it until stop() has joined that thread.
 * Other threads steer the loop through atomic flags, settings under a mutex and an eventfd that
 * ends its poll. Protocol errors arrive asynchronously, so a process-wide handler notes them per
 * connection and the code asks for them after a round trip to the server.
 */
#include "platform/linux/x11_screen_capture_source.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "platform/linux/bgrx_to_i420_converter.h"
#include "platform/linux/x11_connection.h"

namespace tovrane {

namespace {

// Handed out as they are, through the error argument or the end handler.
constexpr const char* kDisplayGone = "A rögzített kijelző már nem érhető el.";
constexpr const char* kGrabFailed = "Az X szerver nem adta ki a képernyő képét.";
constexpr const char* kNoServer = "Az X szerver nem érhető el.";
constexpr const char* kNoDamage = "Az X szerver nem jelzi a képernyő változásait (XDamage).";

// The process's X error handler: errors of a capture connection mark that connection and are
// otherwise ignored; every other error goes to the handler that was installed before (which the
// main thread's traps replace and restore around their own requests).
class CaptureErrorHandler {
 public:
  static CaptureErrorHandler& shared() {
    static CaptureErrorHandler handler;
    return handler;
  }
  // Runs once, because a second XSetErrorHandler would return handle() itself as previous_, and an
  // error of an unwatched connection would then recurse without end.
  void install() {
    std::call_once(installed_,
                   [this] { previous_ = XSetErrorHandler(&CaptureErrorHandler::handle); });
  }
  void watch(Display* display) {
    std::lock_guard lock(mutex_);
    watched_.insert(display);
  }
  // Comes before XCloseDisplay: a later connection may get the same address and would otherwise
  // inherit the watch and an old failure.
  void forget(Display* display) {
    std::lock_guard lock(mutex_);
    watched_.erase(display);
    failed_.erase(display);
  }
  // Whether an error arrived on the connection since the last call.
  bool takeFailure(Display* display) {
    std::lock_guard lock(mutex_);
    return failed_.erase(display) > 0;
  }

 private:
  // Xlib calls this on whichever thread reads the error, hence the mutex. The lock is dropped
  // before the older handler runs.
  static int handle(Display* display, XErrorEvent* event) {
    auto& self = shared();
    {
      std::lock_guard lock(self.mutex_);
      if (self.watched_.contains(display)) {
        self.failed_.insert(display);
        return 0;
      }
    }
    return self.previous_ ? self.previous_(display, event) : 0;
  }

  std::once_flag installed_;
  int (*previous_)(Display*, XErrorEvent*) = nullptr;
  std::mutex mutex_;
  std::set<Display*> watched_;
  std::set<Display*> failed_;
};

struct Rectangle {
  int x = 0, y = 0, width = 0, height = 0;
  // Rectangles that merely share an edge do not intersect: for a monitor at x = 1920, damage at x
  // = 1900 with width 20 ends at 1920, and 1920 < 1920 is false.
  bool intersects(const XRectangle& r) const {
    return r.x < x + width && x < r.x + r.width && r.y < y + height && y < r.y + r.height;
  }
};

// The id is the monitor's name atom, as shareableDisplays() gives it out. Just active monitors are
// asked for (True), so one that was switched off counts as gone.
std::optional<Rectangle> monitorRectangle(Display* display, std::uint32_t id) {
  int count = 0;
  XRRMonitorInfo* monitors = XRRGetMonitors(display, DefaultRootWindow(display), True, &count);
  std::optional<Rectangle> found;
  for (int i = 0; monitors != nullptr && i < count; ++i) {
    if (monitors[i].name == id) {
      found = Rectangle{monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height};
    }
  }
  if (monitors != nullptr) XRRFreeMonitors(monitors);
  return found;
}

std::chrono::nanoseconds monotonicNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

class X11ScreenCapture final : public ScreenCapture {
 public:
  X11ScreenCapture(std::string displayName, bool hasName, std::uint32_t monitor,
                   CaptureSettings settings, FrameHandler onFrame, EndHandler onEnd)
      : displayName_(std::move(displayName)),
        hasName_(hasName),
        monitor_(monitor),
        onFrame_(std::move(onFrame)),
        onEnd_(std::move(onEnd)),
        settings_(settings) {}

  ~X11ScreenCapture() override { stop(); }

  // Returns false with error untouched when the capture already runs or was stopped; a stopped
  // capture cannot be started again. The other failures close the connection, so start() may be
  // tried again after them.
  bool start(std::string& error) override {
    std::lock_guard control(controlMutex_);
    if (thread_.joinable() || stopped_) return false;
    display_ = openX11Display(hasName_ ? displayName_.c_str() : nullptr);
    if (display_ == nullptr) {
      error = kNoServer;
      return false;
    }
    // Watched before the first request that can fail; an unwatched error would go to the older
    // handler, and Xlib's default one ends the process.
    CaptureErrorHandler::shared().watch(display_);
    int damageEvent = 0, damageError = 0, randrEvent = 0, randrError = 0;
    if (!XDamageQueryExtension(display_, &damageEvent, &damageError)) {
      error = kNoDamage;
      closeDisplay();
      return false;
    }
    XRRQueryExtension(display_, &randrEvent, &randrError);
    // The server assigns extension event numbers at run time, so run() recognises an event by this
    // base plus the extension's constant.
    damageEvent_ = damageEvent;
    randrEvent_ = randrEvent;
    const auto rectangle = monitorRectangle(display_, monitor_);
    if (!rectangle) {
      error = kDisplayGone;
      closeDisplay();
      return false;
    }
    rectangle_ = *rectangle;
    const Window root = DefaultRootWindow(display_);
    // NonEmpty reports once when the damage stops being empty, then stays silent until
    // takeDamage() empties it.
    damage_ = XDamageCreate(display_, root, XDamageReportNonEmpty);
    region_ = XFixesCreateRegion(display_, nullptr, 0);
    XRRSelectInput(display_, root, RRScreenChangeNotifyMask);
    useShm_ = XShmQueryExtension(display_) && createShmImage();
    // Creating these objects gets no reply; the round trip brings in their errors before they are
    // asked for.
    XSync(display_, False);
    if (CaptureErrorHandler::shared().takeFailure(display_)) {
      error = kGrabFailed;
      closeDisplay();
      return false;
    }
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // The first frame goes out even when nothing on the screen changes.
    forced_ = true;
    thread_ = std::thread([this] {
      pthread_setname_np(pthread_self(), "tovrane.capture");
      run();
    });
    return true;
  }

  // Must not be called from onFrame_ or onEnd_, which run on the thread joined here. Calling it
  // again does no harm: by then there is no thread, descriptor or connection left to release.
  void stop() override {
    std::lock_guard control(controlMutex_);
    stopped_ = true;
    if (thread_.joinable()) {
      // Set before the signal, so the loop finds it when poll() returns.
      stopping_ = true;
      signal();
      thread_.join();
    }
    if (wake_ >= 0) {
      close(wake_);
      wake_ = -1;
    }
    closeDisplay();
  }

  void update(const CaptureSettings& settings) override {
    {
      std::lock_guard lock(mutex_);
      settings_ = settings;
    }
    // Set after the settings are stored. run() clears the flag before grab() reads them, so a
    // change either makes it into that grab or leaves the flag up for another.
    forced_ = true;  // the new size must reach the phones even on a still screen
    signal();
  }

  // Asks for a frame without damage, but still waits for the frame interval to pass.
  void grabNext() override {
    forced_ = true;
    signal();
  }

  // The position read with the last good grab, or nothing before one. It is in root window
  // coordinates: on a monitor at x = 1920, a pointer 80 pixels in is reported as 2000.
  std::optional<PointerLocation> pointer() const override {
    std::lock_guard lock(mutex_);
    return pointer_;
  }

 private:
  void signal() {
    if (wake_ >= 0) {
      const std::uint64_t one = 1;
      [[maybe_unused]] auto written = write(wake_, &one, sizeof one);
    }
  }

  // On false the caller falls back to XGetImage, which sends the pixels over the connection.
  bool createShmImage() {
    destroyShmImage();
    image_ = XShmCreateImage(display_, DefaultVisual(display_, DefaultScreen(display_)),
                             DefaultDepth(display_, DefaultScreen(display_)), ZPixmap, nullptr,
                             &shm_, rectangle_.width, rectangle_.height);
    if (image_ == nullptr) return false;
    // The size follows the image's own row length, padding included: 1920 x 1080 at 32 bits per
    // pixel gives 7680 * 1080 = 8,294,400 bytes.
    shm_.shmid =
        shmget(IPC_PRIVATE, static_cast<std::size_t>(image_->bytes_per_line) * image_->height,
               IPC_CREAT | 0600);
    if (shm_.shmid < 0) {
      destroyShmImage();
      return false;
    }
    shm_.shmaddr = image_->data = static_cast<char*>(shmat(shm_.shmid, nullptr, 0));
    // Marked for removal now, so the segment goes with the last detach even after a crash.
    shmctl(shm_.shmid, IPC_RMID, nullptr);
    shm_.readOnly = False;
    // The server attaches after the removal mark, which Linux permits as long as this process's
    // mapping keeps the segment alive.
    if (shm_.shmaddr == reinterpret_cast<char*>(-1) || !XShmAttach(display_, &shm_)) {
      shm_.shmaddr = nullptr;
      destroyShmImage();
      return false;
    }
    // XShmAttach only queues the request. A server that cannot reach the segment, such as one on
    // another machine, says so with an error that this round trip collects.
    XSync(display_, False);
    shmAttached_ = true;
    return !CaptureErrorHandler::shared().takeFailure(display_);
  }

  // Copes with a half-built image, as each part is checked on its own. The server lets go of the
  // segment first, then this process unmaps it.
  void destroyShmImage() {
    if (shmAttached_) {
      XShmDetach(display_, &shm_);
      XSync(display_, False);
      shmAttached_ = false;
    }
    if (image_ != nullptr) {
      // The pixels belong to the shared segment, which shmdt() below releases, and not to the
      // image.
      image_->data = nullptr;
      XDestroyImage(image_);
      image_ = nullptr;
    }
    if (shm_.shmaddr != nullptr) {
      shmdt(shm_.shmaddr);
      shm_.shmaddr = nullptr;
    }
  }

  void closeDisplay() {
    if (display_ == nullptr) return;
    destroyShmImage();
    if (damage_ != 0) XDamageDestroy(display_, damage_);
    if (region_ != 0) XFixesDestroyRegion(display_, region_);
    damage_ = 0;
    region_ = 0;
    // Errors from the requests above must arrive while the connection is still watched.
    XSync(display_, False);
    CaptureErrorHandler::shared().forget(display_);
    XCloseDisplay(display_);
    display_ = nullptr;
  }

  // Reads the damage so far; true when it touches the captured monitor.
  bool takeDamage() {
    // Needed for damage on other monitors too: until the accumulated damage is moved out into
    // region_, the server sends no further notification.
    XDamageSubtract(display_, damage_, None, region_);
    int count = 0;
    XRectangle bounds{};
    XRectangle* rectangles = XFixesFetchRegionAndBounds(display_, region_, &count, &bounds);
    bool touches = false;
    for (int i = 0; rectangles != nullptr && i < count && !touches; ++i) {
      touches = rectangle_.intersects(rectangles[i]);
    }
    if (rectangles != nullptr) XFree(rectangles);
    return touches;
  }

  // False when the monitor went away.
  bool followMonitor() {
    // A monitor that only moved keeps its shared image and is read from the new offset; a new size
    // needs a new image. If that fails, the capture goes on with XGetImage.
    const auto rectangle = monitorRectangle(display_, monitor_);
    if (!rectangle) return false;
    const bool resized =
        rectangle->width != rectangle_.width || rectangle->height != rectangle_.height;
    rectangle_ = *rectangle;
    if (resized && useShm_) useShm_ = createShmImage();
    forced_ = true;
    return true;
  }

  bool grab() {
    // Works on a copy, so mutex_ is not held during the server's round trips or the frame handler,
    // which may therefore call update() or pointer().
    CaptureSettings settings;
    {
      std::lock_guard lock(mutex_);
      settings = settings_;
    }
    const auto time = monotonicNow();
    const Window root = DefaultRootWindow(display_);
    XImage* image = nullptr;
    if (useShm_) {
      if (!XShmGetImage(display_, root, image_, rectangle_.x, rectangle_.y, AllPlanes)) {
        return false;
      }
      image = image_;
    } else {
      image = XGetImage(display_, root, rectangle_.x, rectangle_.y,
                        static_cast<unsigned>(rectangle_.width),
                        static_cast<unsigned>(rectangle_.height), AllPlanes, ZPixmap);
      if (image == nullptr) return false;
    }
    Window rootReturn, child;
    int rootX = 0, rootY = 0, windowX = 0, windowY = 0;
    unsigned mask = 0;
    // When the pointer is on another screen this gives False, and the last known position stays.
    const bool pointerRead = XQueryPointer(display_, root, &rootReturn, &child, &rootX, &rootY,
                                           &windowX, &windowY, &mask);
    // The converter is handed four-byte pixels, so a 16-bit screen fails here and run() ends the
    // capture.
    const bool ok =
        image->bits_per_pixel == 32 && !CaptureErrorHandler::shared().takeFailure(display_);
    if (ok) {
      {
        std::lock_guard lock(mutex_);
        if (pointerRead) pointer_ = PointerLocation{double(rootX), double(rootY)};
      }
      const BgrxImage grabbed{.pixels = reinterpret_cast<const std::uint8_t*>(image->data),
                              .width = image->width,
                              .height = image->height,
                              .stride = image->bytes_per_line};
      const I420Picture picture = converter_.convert(grabbed.pixels, grabbed.width, grabbed.height,
                                                     grabbed.stride, settings.width,
                                                     settings.height);
      // The grab stays valid until the handler returned: stills are made from it.
      if (picture.isComplete() && onFrame_) onFrame_(picture, grabbed, time);
    }
    // The shared image is kept for the next grab; one from XGetImage belongs to this call.
    if (image != image_) XDestroyImage(image);
    return ok;
  }

  void run() {
    // Stays set across passes when damage comes before the next grab is due, so the change is
    // delayed and not lost.
    bool dirty = false;
    std::chrono::nanoseconds nextGrab{0};
    while (!stopping_) {
      bool damaged = false;
      bool monitorsChanged = false;
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == damageEvent_ + XDamageNotify) damaged = true;
        if (event.type == randrEvent_ + RRScreenChangeNotify) {
          // Xlib keeps its own copy of the screen's size, which is updated only through this call.
          XRRUpdateConfiguration(&event);
          monitorsChanged = true;
        }
      }
      // Handled ahead of the damage, so that takeDamage() compares with the monitor's new
      // rectangle.
      if (monitorsChanged && !followMonitor()) {
        end(kDisplayGone);
        return;
      }
      if (damaged && takeDamage()) dirty = true;
      const auto now = monotonicNow();
      if ((dirty || forced_) && now >= nextGrab) {
        forced_ = false;
        dirty = false;
        int fps;
        {
          std::lock_guard lock(mutex_);
          fps = std::max(1, settings_.framesPerSecond);
        }
        // Counted from before the grab, so its duration does not add to the interval. At 30 frames
        // per second this is 33,333,333 ns; the lower bound of 1 keeps the division from meeting
        // zero.
        nextGrab = now + std::chrono::nanoseconds(1'000'000'000 / fps);
        if (!grab()) {
          end(kGrabFailed);
          return;
        }
        // The grab's replies may have brought events into Xlib's queue, where poll() on the socket
        // cannot see them, so the queue is read again before sleeping.
        continue;
      }
      XFlush(display_);
      // With nothing to grab, sleeps until the server or signal() has something.
      int timeoutMs = -1;
      if (dirty || forced_) {
        // Rounded up: with 23.3 ms left it waits 24 ms. Rounding down would wake too early and
        // spin through zero timeouts for the last fraction.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(nextGrab - now);
        timeoutMs = static_cast<int>(std::max<std::int64_t>(0, wait.count()));
      }
      pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {wake_, POLLIN, 0}};
      poll(fds, 2, timeoutMs);
      if (fds[1].revents & POLLIN) {
        std::uint64_t count;
        // Resets the counter, however many signals added to it; left unread, it would make each
        // later poll() return at once.
        [[maybe_unused]] auto read = ::read(wake_, &count, sizeof count);
      }
    }
  }

  // Runs on the capture thread, which returns right after. The connection stays open until stop().
  void end(const char* description) {
    if (!stopping_ && onEnd_) onEnd_(description);
  }

  const std::string displayName_;
  const bool hasName_;
  const std::uint32_t monitor_;
  FrameHandler onFrame_;
  EndHandler onEnd_;

  // Keeps start() and stop() apart. It is separate from mutex_ because stop() holds it while
  // joining, and the capture thread may need mutex_ to finish its last pass.
  std::mutex controlMutex_;
  bool stopped_ = false;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> forced_{false};
  int wake_ = -1;

  // Guards settings_ and pointer_, which the capture thread shares with callers.
  mutable std::mutex mutex_;
  CaptureSettings settings_;
  std::optional<PointerLocation> pointer_;

  // Capture thread (and start/stop around it).
  Display* display_ = nullptr;
  int damageEvent_ = 0;
  int randrEvent_ = 0;
  Damage damage_ = 0;
  XserverRegion region_ = 0;
  Rectangle rectangle_;
  bool useShm_ = false;
  XShmSegmentInfo shm_{};
  bool shmAttached_ = false;
  XImage* image_ = nullptr;
  BgrxToI420Converter converter_;
};

}  // namespace

X11ScreenCaptureSource::X11ScreenCaptureSource(const char* displayName)
    : displayName_(displayName ? displayName : ""), hasName_(displayName != nullptr) {
  // Must not happen while an X11ErrorTrap lives: the trap would put back the handler from before,
  // and install() does not run twice.
  CaptureErrorHandler::shared().install();
}

X11ScreenCaptureSource::~X11ScreenCaptureSource() = default;

// Nothing means the server could not be reached; a reachable server without active monitors gives
// an empty list.
std::optional<std::vector<DisplayInfo>> X11ScreenCaptureSource::shareableDisplays(
    std::string& error) {
  Display* display = openX11Display(hasName_ ? displayName_.c_str() : nullptr);
  if (display == nullptr) {
    error = kNoServer;
    return std::nullopt;
  }
  CaptureErrorHandler::shared().watch(display);
  int count = 0;
  XRRMonitorInfo* monitors = XRRGetMonitors(display, DefaultRootWindow(display), True, &count);
  std::vector<DisplayInfo> displays;
  for (int i = 0; monitors != nullptr && i < count; ++i) {
    displays.push_back(
        DisplayInfo{.id = static_cast<std::uint32_t>(monitors[i].name),
                    .name = {},
                    .bounds = {double(monitors[i].x), double(monitors[i].y),
                               double(monitors[i].width), double(monitors[i].height)},
                    .refreshRate = 0,
                    .isMain = monitors[i].primary != 0});
  }
  if (monitors != nullptr) XRRFreeMonitors(monitors);
  // As XrandrDisplaySource: without a primary monitor, the one at (0,0) is main.
  if (std::none_of(displays.begin(), displays.end(), [](const auto& d) { return d.isMain; })) {
    for (auto& d : displays) {
      if (d.bounds.x == 0 && d.bounds.y == 0) {
        d.isMain = true;
        // Mirrored monitors can share the origin, and just the first becomes main. With none at
        // the origin, no display is marked.
        break;
      }
    }
  }
  XSync(display, False);
  CaptureErrorHandler::shared().forget(display);
  XCloseDisplay(display);
  return displays;
}

// Opens nothing yet; a display id that no longer exists shows up as an error from start().
std::shared_ptr<ScreenCapture> X11ScreenCaptureSource::makeCapture(
    std::uint32_t display, const CaptureSettings& settings, ScreenCapture::FrameHandler onFrame,
    ScreenCapture::EndHandler onEnd) {
  return std::make_shared<X11ScreenCapture>(displayName_, hasName_, display, settings,
                                            std::move(onFrame), std::move(onEnd));
}

}  // namespace tovrane
