/*
 * Checks XrandrDisplaySource against running X servers: the desktop named by DISPLAY for a plain
 * reading, and private servers where monitors are added and removed. MonitorEditor makes those
 * changes over an X connection of its own. The source posts what it notices to PostedTasks, which
 * holds the tasks until the test thread runs them, so the test decides when the change handler is
 * called. Each change test therefore sets the handler, edits a monitor, waits for or runs the
 * posted tasks, and only then looks at the counter.
 */
#include "platform/linux/xrandr_display_source.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <string>

#include "support/private_x_server.h"

// Last: Xlib defines macros (None, Bool, Status) that would break GoogleTest's headers.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace tovrane {
namespace {

using namespace std::chrono_literals;
using test::PrivateXServer;

// Stands in for the main queue: tasks posted from any thread wait until the test runs them on
// its own thread.
class PostedTasks final : public TaskQueue {
 public:
  void post(Task task) override {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    posted_.notify_all();
  }
  // The delay is dropped: a delayed task is ready as soon as the test next runs the queue.
  void postAfter(std::chrono::nanoseconds, Task task) override { post(std::move(task)); }
  void runSync(Task task) override { task(); }
  bool isCurrent() const override { return true; }

  // Waits up to the timeout for a task to be posted, without running it.
  bool waitUntilPosted(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The predicate is checked before sleeping, so a task posted before this call is noticed at
    // once.
    return posted_.wait_for(lock, timeout, [&] { return !tasks_.empty(); });
  }

  // Runs what has been posted, waiting up to the timeout for the first task.
  int runPosted(std::chrono::milliseconds timeout) {
    std::deque<Task> ready;
    {
      std::unique_lock lock(mutex_);
      posted_.wait_for(lock, timeout, [&] { return !tasks_.empty(); });
      // Taking the whole queue under the lock and running it after the lock is released lets a
      // task post again without deadlock. Such a new task waits for the next call and is not in
      // the returned count, which is 0 after a timeout.
      ready.swap(tasks_);
    }
    for (auto& task : ready) task();
    return static_cast<int>(ready.size());
  }

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<Task> tasks_;
};

// CI always provides DISPLAY (scripts/test starts Xvfb); a missing one is a broken setup.
const char* requiredDisplay() {
  const char* display = std::getenv("DISPLAY");
  // An empty DISPLAY counts as missing.
  return display && *display ? display : nullptr;
}

TEST(XrandrDisplaySource, ReportsTheXvfbScreenAsTheMainDisplay) {
  ASSERT_NE(requiredDisplay(), nullptr)
      << "DISPLAY is not set: run under scripts/test, which starts Xvfb and exports DISPLAY";
  PostedTasks main;
  XrandrDisplaySource source(main);
  const std::vector<DisplayInfo> displays = source.activeDisplays();
  ASSERT_EQ(displays.size(), 1u);
  const DisplayInfo& display = displays[0];
  EXPECT_EQ(display.bounds, (DisplayBounds{0, 0, 1920, 1080}));
  EXPECT_TRUE(display.isMain);
  EXPECT_NE(display.id, 0u);
  EXPECT_FALSE(display.name.empty());
  EXPECT_EQ(display.refreshRate, 0);  // Xvfb's mode has no pixel clock
  EXPECT_EQ(source.activeDisplays(), displays) << "a second reading differs";
}

TEST(XrandrDisplaySource, RefusesADisplayThatCannotBeOpened) {
  PostedTasks main;
  try {
    XrandrDisplaySource source(main, ":4095");
    FAIL() << "opened display :4095";
  } catch (const std::runtime_error& error) {
    // The message has to name the display that could not be opened.
    EXPECT_NE(std::string(error.what()).find(":4095"), std::string::npos) << error.what();
  }
}

// Adds and removes RandR monitors the way `xrandr --setmonitor` does.
class MonitorEditor {
 public:
  explicit MonitorEditor(const char* display) : display_(XOpenDisplay(display)) {}
  ~MonitorEditor() { XCloseDisplay(display_); }

  Atom add(const char* name, int x, int y, int width, int height, bool primary) {
    // Room for 0 outputs: the monitor is tied to no output, so its geometry is given in full
    // below.
    XRRMonitorInfo* monitor = XRRAllocateMonitor(display_, 0);
    monitor->name = XInternAtom(display_, name, False);
    monitor->primary = primary;
    monitor->x = x;
    monitor->y = y;
    monitor->width = width;
    monitor->height = height;
    // The physical size is in millimetres, at four pixels each: 1280 x 800 becomes 320 x 200.
    monitor->mwidth = width / 4;
    monitor->mheight = height / 4;
    XRRSetMonitor(display_, DefaultRootWindow(display_), monitor);
    // The atom is copied out because the structure is freed on the next line; callers need it to
    // find or remove the monitor.
    const Atom atom = monitor->name;
    XRRFreeMonitors(monitor);
    // XSync sends the buffered requests and waits until the server has handled them, so the change
    // is in place when this returns.
    XSync(display_, False);
    return atom;
  }
  void remove(Atom name) {
    XRRDeleteMonitor(display_, DefaultRootWindow(display_), name);
    XSync(display_, False);
  }

 private:
  Display* display_;
};

TEST(XrandrDisplaySource, ReportsMonitorChangesOnTheMainQueue) {
  // The screen is 2560 wide so that the added monitor, covering x from 1280 to 2559, fits in its
  // right half.
  PrivateXServer server("2560x800x24");
  PostedTasks main;
  XrandrDisplaySource source(main, server.name());
  // A plain int is enough: the handler runs inside runPosted, on the test's own thread.
  int changes = 0;
  source.setChangeHandler([&] { ++changes; });
  ASSERT_EQ(source.activeDisplays().size(), 1u);

  MonitorEditor editor(server.name());
  const Atom side = editor.add("TOVRANE-SIDE", 1280, 0, 1280, 800, true);
  ASSERT_GT(main.runPosted(5s), 0) << "no change was posted after a monitor was added";
  EXPECT_GT(changes, 0);

  const std::vector<DisplayInfo> displays = source.activeDisplays();
  ASSERT_EQ(displays.size(), 2u);
  // A display's id is expected to be its monitor's name atom.
  const auto added = std::find_if(displays.begin(), displays.end(),
                                  [&](const DisplayInfo& d) { return d.id == side; });
  ASSERT_NE(added, displays.end());
  EXPECT_EQ(added->name, "TOVRANE-SIDE");
  EXPECT_EQ(added->bounds, (DisplayBounds{1280, 0, 1280, 800}));
  EXPECT_TRUE(added->isMain) << "the primary monitor is the main display";
  // The display that was main before must have given up that role to the new primary one.
  EXPECT_EQ(std::count_if(displays.begin(), displays.end(),
                          [](const DisplayInfo& d) { return d.isMain; }),
            1);

  // Reset so that the check below counts only what the removal causes.
  changes = 0;
  editor.remove(side);
  main.runPosted(5s);
  EXPECT_GT(changes, 0) << "no change was posted after a monitor was removed";
  const std::vector<DisplayInfo> after = source.activeDisplays();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_TRUE(after[0].isMain);
  EXPECT_EQ(after[0].bounds, (DisplayBounds{0, 0, 2560, 800}));
}

TEST(XrandrDisplaySource, DropsChangesPostedAfterItIsGone) {
  PrivateXServer server("1280x800x24");
  PostedTasks main;
  int changes = 0;
  {
    XrandrDisplaySource source(main, server.name());
    source.setChangeHandler([&] { ++changes; });
    MonitorEditor editor(server.name());
    editor.add("TOVRANE-GONE", 0, 0, 640, 400, false);
    // Waits without running anything, so the change is still queued when the block ends and
    // destroys the source. The queue and the counter are declared outside the block because the
    // task runs after it.
    ASSERT_TRUE(main.waitUntilPosted(5s)) << "no change was posted after a monitor was added";
  }
  // No wait is needed, as the task is already queued. A count above 0 shows that it did run, so an
  // unchanged counter means the task itself skipped the handler.
  EXPECT_GT(main.runPosted(0ms), 0);
  EXPECT_EQ(changes, 0) << "a change reached the handler of a source that is gone";
}

}  // namespace
}  // namespace tovrane
