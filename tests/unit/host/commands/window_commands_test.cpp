// The window, focus and display commands through the host, on the fake window server, focus
// probe and injector, and virtual time.
#include "host/commands/window_commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "host/dock_push_plan.h"
#include "support/input_trace.h"
#include "unit/host/gate_fixture.h"

namespace tovrane::test {
namespace {

using nlohmann::json;
using testing::ElementsAre;
using testing::IsEmpty;

// Has the form of a UUID; the focus tests expect it back unchanged in the reply.
constexpr const char* kRequestID = "6F9619FF-8B86-D011-B42D-00C04FC964FF";

// Builds a window whose texts follow from its numbers: id 10 of process 100 has the title "window
// 10" and the app name "app100", which the expected replies rely on.
WindowFacts window(std::uint32_t id, std::int32_t pid, DisplayBounds frame) {
  WindowFacts facts;
  facts.id = id;
  facts.pid = pid;
  facts.app = "app" + std::to_string(pid);
  facts.title = "window " + std::to_string(id);
  facts.frame = frame;
  return facts;
}

// Puts two displays of 1000 by 800 side by side and signs in one phone that is not watching the
// screen. The tests read replies through the shared mark, so the reading helpers below consume
// what they return.
class WindowCommandsTest : public GateFixture {
 protected:
  void SetUp() override {
    GateFixture::SetUp();
    // The streamer captures display 1; display 2 lies to its right.
    displays.setDisplays(
        {{1, "Bal", {0, 0, 1000, 800}, 60, true}, {2, "Jobb", {1000, 0, 1000, 800}, 60, false}});
    // The host has to hear of the new displays and finish handling them before the phone signs in,
    // or the first replies would describe the old layout.
    displays.reportChange();
    runUntilIdle();
    // A known place on display 1, which decides whether a display switch has to move the pointer.
    injector.setPointerLocation(PointerPoint{100, 100});
    phone = authenticatedPhone();
    replies();
  }

  std::vector<json> replies() {
    auto result = repliesSince(*phone.connection, mark);
    mark = phone.connection->sentMessages().size();
    return result;
  }
  std::vector<std::string> replyTypes() {
    std::vector<std::string> types;
    for (const auto& reply : replies()) types.push_back(reply["type"]);
    return types;
  }
  // Returns the single new message. EXPECT is used because ASSERT cannot return from a function
  // with a result; with no message the caller gets a null json instead of a read past the end.
  json onlyReply() {
    auto sent = replies();
    EXPECT_EQ(sent.size(), 1u);
    return sent.empty() ? json() : sent.front();
  }
  // Counts the log entries with exactly this text, so a test can tell a line written once from one
  // repeated.
  std::size_t eventCount(const std::string& text) const {
    std::size_t count = 0;
    for (const auto& event : host->eventLog().events()) count += event.text == text ? 1 : 0;
    return count;
  }

  Phone phone;
  std::size_t mark = 0;
};

TEST_F(WindowCommandsTest, WindowListShowsOtherProcessesWindowsOnTheirDisplays) {
  // The list leaves out windows of the host's own process, so one window here carries the test's
  // real process id.
  const auto own = static_cast<std::int32_t>(getpid());
  windowServer.setWindows({window(10, 100, {800, 0, 300, 400}), window(11, own, {0, 0, 400, 300}),
                           window(12, 200, {1200, 400, 400, 200})});
  windowServer.setActiveWindow(12);
  windowServer.setStartTime(100, 1);
  windowServer.setIcon(10, {1, 2, 3});
  send(phone, {{"type", "windowList"}});
  // Places are fractions of the window's display, cut at its edge. Window 10 starts at 800 of 1000
  // and is 300 wide, but 200 fit, so x is 0.8 and w 0.2. Window 12 starts 200 into display 2, so x
  // is 0.2. "AQID" is the base64 form of the icon bytes 1, 2, 3; window 12 has no icon and so no
  // such key.
  EXPECT_EQ(onlyReply(), json::parse(R"({"type":"windowList","windows":[
      {"id":10,"app":"app100","title":"window 10","display":1,"x":0.8,"y":0.0,"w":0.2,"h":0.5,
       "front":false,"icon":"AQID"},
      {"id":12,"app":"app200","title":"window 12","display":2,"x":0.2,"y":0.5,"w":0.4,"h":0.25,
       "front":true}]})"));

  windowServer.setWindows({});
  send(phone, {{"type", "windowList"}});
  EXPECT_EQ(onlyReply(), (json{{"type", "windowList"}, {"windows", json::array()}}));
}

TEST_F(WindowCommandsTest, WindowFocusRaisesTheWindowAndAnswersWithItsPlace) {
  windowServer.setWindows({window(10, 100, {100, 80, 500, 400})});
  send(phone, {{"type", "windowFocus"}, {"id", 10}});
  // The frame of 100, 80, 500, 400 divided by the display's 1000 by 800 gives 0.1, 0.1, 0.5 and
  // 0.5.
  EXPECT_EQ(onlyReply(), (json{{"type", "windowFocused"},
                               {"id", 10},
                               {"ok", true},
                               {"display", 1},
                               {"x", 0.1},
                               {"y", 0.1},
                               {"w", 0.5},
                               {"h", 0.5}}));
  EXPECT_EQ(windowServer.activations(), std::vector<std::uint32_t>{10});
  EXPECT_EQ(eventCount("Window brought forward"), 1u);
  EXPECT_EQ(streamer.state().capturedDisplayID, 1u);

  // The window manager does not make it active.
  windowServer.setRefusesActivation(true);
  // A refused activation turns ok to false, but the reply still carries the window's place, and
  // the log says which half of the switch worked.
  send(phone, {{"type", "windowFocus"}, {"id", 10}});
  const json refused = onlyReply();
  EXPECT_EQ(refused["ok"], false);
  EXPECT_EQ(refused["display"], 1);
  EXPECT_EQ(eventCount("Window switch: app activated, window not raised"), 1u);
}

TEST_F(WindowCommandsTest, WindowFocusOfAWindowNotListedAnswersNotOk) {
  const auto own = static_cast<std::int32_t>(getpid());
  WindowFacts dock = window(12, 300, {0, 760, 1000, 40});
  dock.kind = WindowKind::dock;
  windowServer.setWindows(
      {window(10, own, {0, 0, 400, 300}), window(11, 100, {0, 0, 50, 50}), dock});
  // Window 10 belongs to the host's process, 11 is just 50 by 50 points, 12 is a dock and 99 does
  // not exist. The four get the same bare answer, and none is activated.
  for (const std::uint32_t id : {10u, 11u, 12u, 99u}) {
    send(phone, {{"type", "windowFocus"}, {"id", id}});
    EXPECT_EQ(onlyReply(), (json{{"type", "windowFocused"}, {"id", id}, {"ok", false}}));
  }
  EXPECT_THAT(windowServer.activations(), IsEmpty());

  // Listed, but on no display: no place and no switch.
  windowServer.setWindows({window(13, 100, {5000, 5000, 400, 300})});
  // The frame at 5000, 5000 touches neither display. Bringing the window forward still works, so
  // ok is true, and the place keys are absent.
  send(phone, {{"type", "windowFocus"}, {"id", 13}});
  EXPECT_EQ(onlyReply(), (json{{"type", "windowFocused"}, {"id", 13}, {"ok", true}}));
}

TEST_F(WindowCommandsTest, WindowFocusOnTheOtherDisplayMovesTheCaptureButNotThePointer) {
  // A second phone watches, so the test can tell the answer to the sender from the news that goes
  // to a watcher.
  auto watcher = authenticatedPhone("192.168.1.30");
  send(watcher, {{"type", "screenStart"}});
  const std::size_t watcherMark = watcher.connection->sentMessages().size();
  windowServer.setWindows({window(10, 100, {1100, 80, 500, 400})});
  // Clears the injector so that the empty trace below proves the focus command itself moved
  // nothing.
  injector.clearEvents();
  send(phone, {{"type", "windowFocus"}, {"id", 10}});
  EXPECT_EQ(onlyReply()["display"], 2);
  EXPECT_EQ(streamer.state().capturedDisplayID, 2u);
  EXPECT_EQ(eventCount("Display switched"), 1u);
  // The picture now comes from another display, so the watcher has to wait for a key frame before
  // its stream can go on.
  EXPECT_TRUE(peerOf(*watcher.connection)->waitingForKeyFrame);
  EXPECT_THAT(inputTrace(injector), IsEmpty());
  const auto sent = repliesSince(*watcher.connection, watcherMark);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["type"], "screenDisplays");
  EXPECT_EQ(sent[0]["selected"], 2);
}

TEST_F(WindowCommandsTest, WindowFocusWithoutPermissionSendsPermissionsThenTheError) {
  desktop.setAccessibilityTrusted(false);
  windowServer.setWindows({window(10, 100, {100, 80, 500, 400})});
  // Every refused try is answered in full, permissions first and the error second, while the log
  // keeps a single line for the three.
  for (int i = 0; i < 3; ++i) {
    send(phone, {{"type", "windowFocus"}, {"id", 10}});
    const auto sent = replies();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0]["type"], "hostPermissions");
    EXPECT_EQ(sent[1]["message"], "Engedélyezd a Kisegítő lehetőségeket a Macen");
    EXPECT_EQ(sent[1]["messageCode"], "input.permission");
  }
  EXPECT_EQ(eventCount(std::string(WindowCommands::kSwitchRefused)), 1u);
  EXPECT_THAT(windowServer.activations(), IsEmpty());
}

// ---------------------------------------------------------------------------------------------

ActiveWindow activeWindow(DisplayBounds frame, bool resizable = true) {
  // Builds a readable active window. The id 77 comes back in the expected placements.
  ActiveWindow active{ActiveWindowState::readable, {}};
  active.geometry.id = 77;
  active.geometry.frame = frame;
  active.geometry.resizable = resizable;
  return active;
}

TEST_F(WindowCommandsTest, WindowLayoutPlacesTheActiveWindowInTheUsableAreaOfItsDisplay) {
  // A panel 25 points high along the top of display 2, reserving those 25 points. The area left
  // for windows is 1000 by 775, starting at 1000, 25.
  windowServer.setPanels({{{1000, 0, 1000, 25}, {0, 0, 25, 0}}});
  windowServer.setActiveGeometry(activeWindow({1100, 100, 800, 600}));
  // The halves are 500 wide, the right one starting at 1500. Centring 600 points in 775 gives y =
  // 25 + 87.5 = 112.5 and a lower edge of 712.5; rounded outwards that is 112 to 713, hence the
  // height of 601.
  const std::pair<const char*, FakeWindowServer::Placement> cases[] = {
      {"windowLeft", {77, {1000, 25, 500, 775}, true}},
      {"windowRight", {77, {1500, 25, 500, 775}, true}},
      {"windowFill", {77, {1000, 25, 1000, 775}, true}},
      // The whole-point rectangle around the centred frame: its size is not applied.
      {"windowCenter", {77, {1100, 112, 800, 601}, false}},
  };
  for (const auto& [layout, placement] : cases) {
    SCOPED_TRACE(layout);
    send(phone, {{"type", "windowLayout"}, {"layout", layout}});
    const json reply = onlyReply();
    EXPECT_EQ(reply["type"], "activity");
    EXPECT_EQ(reply["message"], "Ablak elrendezve");
    EXPECT_EQ(reply["messageCode"], "window.arranged");
    // Guards back() below, which must not be called on an empty list.
    ASSERT_FALSE(windowServer.placements().empty());
    EXPECT_EQ(windowServer.placements().back(), placement);
  }
}

TEST_F(WindowCommandsTest, WindowLayoutErrors) {
  // No active window has been set on the fake yet, which gives the "window.missing" answer.
  send(phone, {{"type", "windowLayout"}, {"layout", "windowFill"}});
  EXPECT_EQ(onlyReply()["messageCode"], "window.missing");
  windowServer.setActiveGeometry({ActiveWindowState::unreadable, {}});
  send(phone, {{"type", "windowLayout"}, {"layout", "windowFill"}});
  EXPECT_EQ(onlyReply()["message"], "Az aktív ablak mérete nem olvasható.");

  // A window of a fixed size can be centred, not filled.
  windowServer.setActiveGeometry(activeWindow({100, 100, 300, 200}, false));
  send(phone, {{"type", "windowLayout"}, {"layout", "windowFill"}});
  EXPECT_EQ(onlyReply()["messageCode"], "window.unsupported");
  // Checked before the centring below, which does place the window; the refused fill must not have
  // moved it.
  EXPECT_THAT(windowServer.placements(), IsEmpty());
  send(phone, {{"type", "windowLayout"}, {"layout", "windowCenter"}});
  EXPECT_EQ(onlyReply()["messageCode"], "window.arranged");

  // With no display left there is no area to work out, even though the window itself is still
  // readable.
  displays.setDisplays({});
  send(phone, {{"type", "windowLayout"}, {"layout", "windowCenter"}});
  EXPECT_EQ(onlyReply()["message"], "A kijelző mérete nem érhető el.");
}

// ---------------------------------------------------------------------------------------------

struct PlanCase {
  // One row of the table: the side asked for, the display and its neighbours, and the expected
  // direction of the push in dx and dy.
  const char* side;
  DisplayBounds display;
  std::vector<DisplayBounds> others;
  int dx, dy;
};

// Lets a failing case show its side; without this GoogleTest would print the struct as raw bytes.
void PrintTo(const PlanCase& c, std::ostream* out) { *out << c.side; }

class DockPushPlanTest : public testing::TestWithParam<PlanCase> {};

TEST_P(DockPushPlanTest, GlidesToTheEdgeAndPushesOutwardsInsideTheDisplay) {
  const PlanCase& c = GetParam();
  const DockPushPlan plan = dockPushPlan(c.side, c.display, c.others);
  // The 31 points are 17 plain moves followed by 14 pushes.
  ASSERT_EQ(plan.points.size(), 31u);
  EXPECT_EQ(plan.plainMoves, 17);
  EXPECT_EQ(std::make_pair(plan.dx, plan.dy), std::make_pair(c.dx, c.dy));
  // The largest allowed coordinate is one less than the maximum, because the maximum itself
  // already belongs to a neighbouring display: on a display from 0 to 1000 the last point is 999.
  for (const PointerPoint& p : plan.points) {
    EXPECT_GE(p.x, c.display.minX());
    EXPECT_LE(p.x, c.display.maxX() - 1);
    EXPECT_GE(p.y, c.display.minY());
    EXPECT_LE(p.y, c.display.maxY() - 1);
  }
  // The glide takes the first seven points and ends at index 6. From there the pointer stays at
  // the edge, through the remaining ten plain moves and the pushes.
  for (std::size_t i = 7; i < plan.points.size(); ++i) EXPECT_EQ(plan.points[i], plan.points[6]);
  // The approach starts 60 points inside (as far as the display allows).
  const PointerPoint& start = plan.points.front();
  const PointerPoint& edge = plan.points.back();
  // The approach runs along one axis, so the sum of both differences is its length. The tolerance
  // of 1 covers the edge point lying one short of the maximum.
  EXPECT_NEAR(std::abs(edge.x - start.x) + std::abs(edge.y - start.y), 60, 1);
}

// The left and right rows have a neighbour at the very edge that is pushed, where an unclamped
// point would slip over. The last row has an unknown side, which is treated as the bottom.
INSTANTIATE_TEST_SUITE_P(
    Table, DockPushPlanTest,
    testing::Values(PlanCase{"bottom", {0, 0, 1000, 800}, {}, 0, 1},
                    PlanCase{"left", {1000, 0, 1000, 800}, {{0, 0, 1000, 800}}, -1, 0},
                    PlanCase{"right", {0, 0, 1000, 800}, {{1000, 0, 1000, 800}}, 1, 0},
                    PlanCase{"anything else", {0, 200, 640, 480}, {}, 0, 1}));

TEST_F(WindowCommandsTest, ShowDockReleasesTheLeaseThenGlidesAndPushesAtTheDocksEdge) {
  // A hiding dock on the left edge of the captured display.
  windowServer.setPanels({{{0, 100, 2, 600}, {}}});
  // Holds the left button down at the middle of the display, 500, 400, and so takes the pointer
  // lease that "showDock" has to release first.
  send(phone, {{"type", "dragBegin"}, {"x", 0.5}, {"y", 0.5}});
  replies();
  injector.clearEvents();
  send(phone, {{"type", "showDock"}});
  advanceSeconds(2);
  EXPECT_THAT(replies(), IsEmpty());
  const auto trace = inputTrace(injector);
  // The held press ends where it was made.
  ASSERT_GE(trace.size(), 2u);
  // The release has to come before the glide; otherwise the pointer's way to the edge would drag
  // whatever was pressed at 500, 400.
  EXPECT_THAT(std::vector<std::string>(trace.begin(), trace.begin() + 2),
              ElementsAre("move 500,400", "up left"));
  std::vector<std::string> pushes, moves;
  // Sorts the rest of the trace after the two release events. The space in each prefix keeps the
  // groups apart, since "moveBy" does not start with "move" and a space.
  for (auto line = trace.begin() + 2; line != trace.end(); ++line) {
    if (line->rfind("moveBy ", 0) == 0) pushes.push_back(*line);
    if (line->rfind("move ", 0) == 0) moves.push_back(*line);
  }
  EXPECT_EQ(moves.front(), "move 60,400");
  EXPECT_EQ(moves.size(), 17u);
  EXPECT_EQ(moves.back(), "move 0,400");
  // Each push moves 6 points outwards, so the direction -1, 0 becomes -6, 0. The pointer is
  // already at the edge, so the pushes are relative moves that go beyond it.
  EXPECT_EQ(pushes, std::vector<std::string>(14, "moveBy -6,0"));
  EXPECT_EQ(eventCount("Dock: released the pointer lease first"), 1u);
  EXPECT_EQ(eventCount("Dock: pushing at the left edge of display 1 (1000x800 at 0,0)"), 1u);
  EXPECT_EQ(eventCount("Dock: edge point 0,400, 1 other display(s)"), 1u);
}

TEST_F(WindowCommandsTest, ShowDockStepsAreSpacedOnTheMainQueue) {
  injector.clearEvents();
  // Builds the message by hand and passes it to the host on its queue, so that virtual time moves
  // only where the test says so. The sequence number is raised as for any other message of this
  // session.
  const std::string line = command({{"type", "showDock"}}, phone.session, ++phone.sequence).dump();
  const auto peer = peerOf(*phone.connection);
  hostQueue.runSync([&] { host->handleMessage(line, peer); });
  runUntilIdle();
  // The first move at once; the rest wait for their time.
  EXPECT_EQ(inputTrace(injector).size(), 1u);
  // The 16 remaining plain moves come 14 ms apart, 224 ms in all, which makes 1 + 16 = 17 events.
  time.advance(std::chrono::milliseconds(14 * 16));
  EXPECT_EQ(inputTrace(injector).size(), 17u);
  // Then come 14 pushes, 90 ms apart: 17 + 14 = 31 events. No dock was set on the fake, so the
  // last one goes down, the way of the bottom edge.
  time.advance(std::chrono::milliseconds(90 * 14));
  EXPECT_EQ(inputTrace(injector).size(), 31u);
  EXPECT_EQ(inputTrace(injector).back(), "moveBy 0,6");
}

// ---------------------------------------------------------------------------------------------

class FocusCommandsTest : public WindowCommandsTest {
 protected:
  // Adds a focused text field to the window setup. The probe holds a pointer to the fixture's own
  // field, and a test clears that pointer to stand for nothing being focused.
  void SetUp() override {
    WindowCommandsTest::SetUp();
    field.setText("Hello World");
    field.caret_ = 11;
    field.fontSize_ = "10";
    field.extents_ = DisplayBounds{100, 400, 500, 40};
    focusProbe.element = &field;
    // The application ids the probe recognises; the names set on the window server must lead to
    // one of them for the reply to name the app.
    focusProbe.knownAppIDs = {"org.example.Notes.desktop"};
    windowServer.setApplicationNames({"org.example.Notes", "Notes"});
  }
  FakeFocusedElement field;
};

TEST_F(FocusCommandsTest, FocusStateDescribesTheFocusedFieldAndEchoesTheRequestID) {
  send(phone, {{"type", "focusState"}, {"focusRequestID", kRequestID}});
  // The region is the field's 100, 400, 500, 40 over the display's 1000 by 800, which gives 0.1,
  // 0.5, 0.5 and 0.05. The font size is held as the text "10" and is sent as a number.
  EXPECT_EQ(onlyReply(),
            (json{{"type", "inputFocus"},
                  {"editable", true},
                  {"secure", false},
                  {"focusContext", "Hello World"},
                  {"focusApp", "org.example.Notes.desktop"},
                  {"focusFontSize", 10.0},
                  {"focusRegion", {{"x", 0.1}, {"y", 0.5}, {"width", 0.5}, {"height", 0.05}}},
                  {"focusRequestID", kRequestID}}));
  // The candidates come from the window server's names with ".desktop" added. The dotted name
  // keeps its capital, while "Notes" becomes "notes.desktop".
  EXPECT_EQ(focusProbe.candidates.back(),
            (std::vector<std::string>{"org.example.Notes.desktop", "notes.desktop"}));

  // With nothing focused the reply shrinks to the two flags, and since this request carried no id
  // there is none to echo.
  focusProbe.element = nullptr;
  send(phone, {{"type", "focusState"}});
  EXPECT_EQ(onlyReply(), (json{{"type", "inputFocus"}, {"editable", false}, {"secure", false}}));
}

TEST_F(FocusCommandsTest, AReplyForAnEndedOrRenewedSessionIsDropped) {
  // The probe keeps its answer until runPending(), which leaves time for the session to change in
  // between.
  focusProbe.deferred = true;
  send(phone, {{"type", "focusState"}});
  // A new "hello" gives the phone a new session before the probe answers.
  sendJson(*phone.connection,
           {{"type", "hello"}, {"token", device.token}, {"clientID", device.id}});
  // Drops the answers to the "hello", so that anything read after the probe has run would be the
  // stale focus report.
  replies();
  focusProbe.runPending();
  runUntilIdle();
  EXPECT_THAT(replies(), IsEmpty());
}

TEST_F(FocusCommandsTest, ALeftClickOnTheScreenIsFollowedByTheFocusReport) {
  send(phone, {{"type", "clickAt"},
               {"x", 0.5},
               {"y", 0.5},
               {"button", "left"},
               {"focusRequestID", kRequestID}});
  // The click itself is answered at once with the cursor. The focus report comes 180 ms later:
  // nothing at 179 ms, one message a millisecond after that. The delay gives the clicked
  // application time to move its focus.
  EXPECT_THAT(replyTypes(), ElementsAre("cursor"));
  time.advance(std::chrono::milliseconds(179));
  EXPECT_THAT(replies(), IsEmpty());
  time.advance(std::chrono::milliseconds(1));
  const auto sent = replies();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["type"], "inputFocus");
  EXPECT_EQ(sent[0]["focusRequestID"], kRequestID);

  // A right click, a click that does not mention the screen and one that says it is not on the
  // screen: none of them may lead to a focus report.
  const json noProbe[] = {
      {{"type", "clickAt"}, {"x", 0.5}, {"y", 0.5}, {"button", "right"}},
      {{"type", "click"}},
      {{"type", "click"}, {"screen", false}},
  };
  for (const json& message : noProbe) {
    SCOPED_TRACE(message.dump());
    send(phone, message);
    advanceSeconds(1);
    for (const auto& type : replyTypes()) EXPECT_NE(type, "inputFocus");
  }

  // The same "click" with screen set to true does get the report, so that flag is what decides.
  send(phone, {{"type", "click"}, {"screen", true}});
  advanceSeconds(1);
  EXPECT_THAT(replyTypes(), ElementsAre("inputFocus"));
}

// ---------------------------------------------------------------------------------------------

TEST_F(WindowCommandsTest, ScreenDisplaySwitchesTheCaptureAndWarpsOnlyFromTheOtherDisplay) {
  // Just a phone that watches may switch displays, so the test starts the screen first and drops
  // the replies to it.
  send(phone, {{"type", "screenStart"}});
  replies();
  injector.clearEvents();
  send(phone, {{"type", "screenDisplay"}, {"id", 2}});
  EXPECT_EQ(streamer.state().capturedDisplayID, 2u);
  // The pointer was at 100, 100 on display 1, so it is moved to the centre of display 2: 1000 +
  // 500 = 1500 and 400.
  EXPECT_THAT(inputTrace(injector), ElementsAre("move 1500,400"));
  const auto sent = replies();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["type"], "screenDisplays");
  EXPECT_EQ(sent[0]["selected"], 2);

  // The pointer already on the chosen display stays; the list is still sent.
  injector.clearEvents();
  injector.setPointerLocation(PointerPoint{200, 100});
  send(phone, {{"type", "screenDisplay"}, {"id", 1}});
  EXPECT_EQ(streamer.state().capturedDisplayID, 1u);
  EXPECT_THAT(inputTrace(injector), IsEmpty());
  EXPECT_THAT(replyTypes(), ElementsAre("screenDisplays"));

  // The right edge of display 1 belongs to display 2.
  injector.setPointerLocation(PointerPoint{1000, 100});
  send(phone, {{"type", "screenDisplay"}, {"id", 2}});
  send(phone, {{"type", "screenDisplay"}, {"id", 1}});
  EXPECT_THAT(inputTrace(injector), ElementsAre("move 500,400"));
  replies();

  // An id that matches no display changes nothing and gets no answer.
  send(phone, {{"type", "screenDisplay"}, {"id", 12345}});
  EXPECT_THAT(replies(), IsEmpty());
  EXPECT_EQ(streamer.state().capturedDisplayID, 1u);
}

TEST_F(WindowCommandsTest, ScreenDisplayFromAPhoneNotWatchingIsIgnored) {
  // This phone has sent no "screenStart", so the request leaves the capture on display 1.
  send(phone, {{"type", "screenDisplay"}, {"id", 2}});
  EXPECT_THAT(replies(), IsEmpty());
  EXPECT_EQ(streamer.state().capturedDisplayID, 1u);
}

TEST_F(WindowCommandsTest, TheDisplayListReportsTheDocksPlacement) {
  // Four points wide at the right end of display 2, from 1996 to 2000, and reserving nothing,
  // which is why the list reports it as hiding by itself.
  windowServer.setPanels({{{1996, 0, 4, 800}, {}}});
  send(phone, {{"type", "screenStart"}});
  const auto sent = replies();
  // Starting the screen may bring other messages too, so the list is looked up by type instead of
  // by position.
  const auto list = std::find_if(sent.begin(), sent.end(),
                                 [](const json& m) { return m["type"] == "screenDisplays"; });
  ASSERT_NE(list, sent.end());
  EXPECT_EQ((*list)["dockPosition"], "right");
  EXPECT_EQ((*list)["dockAutohide"], true);
}

}  // namespace
}  // namespace tovrane::test
