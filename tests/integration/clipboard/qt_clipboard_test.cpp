// The clipboard as the app wires it, on an X server of the test's own: QtClipboard owns what we
// write, the selection reader reads on its own connection and thread, and xclip is the other
// application on the desktop.
#include "ui/qt/qt_clipboard.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "control/image_transcoder.h"
#include "platform/linux/rgba_image.h"
#include "platform/linux/x11_selection_reader.h"
#include "support/private_x_server.h"
#include "support/run_program.h"
#include "support/spawned_process.h"
#include "support/test_dirs.h"
#include "ui/qt/qt_main_queue.h"
#include "ui/qt/qt_picture_decoder.h"

// Last: Xlib defines macros (None, Bool, Status) that would break GoogleTest's headers.
#include <X11/Xlib.h>

namespace tovrane {
namespace {

using namespace std::chrono_literals;
using test::ProgramResult;
using test::SpawnedProcess;

// A family emoji: five code points, one character.
constexpr std::string_view kFamily = "\U0001F468\u200D\U0001F469\u200D\U0001F467";

// The test's X server and the GUI application on it, for the whole program (Qt allows one
// application per process). Children such as xclip find the server through DISPLAY.
struct Desktop {
  Desktop() : server("640x480x24") {
    setenv("DISPLAY", server.name(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    app = std::make_unique<QGuiApplication>(argc, argv);
    watcher = XOpenDisplay(server.name());
    clipboardAtom = XInternAtom(watcher, "CLIPBOARD", False);
  }

  // The window that owns the CLIPBOARD selection now.
  Window owner() { return XGetSelectionOwner(watcher, clipboardAtom); }

  test::PrivateXServer server;
  int argc = 1;
  char name[32] = "tovrane_clipboard_tests";
  char* argv[2] = {name, nullptr};
  std::unique_ptr<QGuiApplication> app;
  Display* watcher = nullptr;
  Atom clipboardAtom = 0;
};

Desktop& desktop() {
  static Desktop* shared = new Desktop;
  return *shared;
}

// Runs Qt's events (our side of the selection among them) until the condition holds.
template <typename Condition>
bool spinUntil(Condition done, std::chrono::seconds limit = 20s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

RgbaImage picture(int width, int height, bool noisy, std::uint8_t alpha) {
  RgbaImage image{width, height, std::vector<std::uint8_t>(std::size_t{4} * width * height)};
  std::mt19937 noise(7);
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    for (std::size_t c = 0; c < 3; ++c) {
      image.pixels[i + c] = static_cast<std::uint8_t>(noisy ? noise() : (i / 4 + c * 80) % 256);
    }
    image.pixels[i + 3] = alpha;
  }
  return image;
}

std::string asString(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::string contentOf(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A picture file written by another imaging library (PIL), and the RGBA pixels that library reads
// back from it: a gradient, with a soft alpha ramp in mode RGBA, or with a transparent corner in
// mode P (a palette, as GIF has).
struct PictureFile {
  std::string bytes;
  std::string rgba;
};

constexpr const char* kWritePicture = R"(
import sys
from PIL import Image
out, kind, mode, width, height = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5])
size = (width, height)
image = Image.merge('RGB', (Image.linear_gradient('L').resize(size),
                            Image.radial_gradient('L').resize(size),
                            Image.linear_gradient('L').rotate(90).resize(size)))
options = {}
if mode == 'RGBA':
    image.putalpha(Image.linear_gradient('L').rotate(90).resize(size))
if mode == 'P':
    image = image.quantize(255)
    image.putpixel((0, 0), 255)
    options['transparency'] = 255
if kind == 'WEBP':
    options['lossless'] = mode != 'RGB'
image.save(out, kind, **options)
sys.stdout.buffer.write(Image.open(out).convert('RGBA').tobytes())
)";

PictureFile writePicture(const std::filesystem::path& file, const std::string& kind,
                         const std::string& mode, int width, int height) {
  const ProgramResult written =
      test::runProgram({"/usr/bin/python3", "-c", kWritePicture, file.string(), kind, mode,
                        std::to_string(width), std::to_string(height)},
                       60s);
  EXPECT_EQ(written.exitCode, 0) << written.output.substr(0, 2000);
  return {contentOf(file), written.output};
}

// The largest difference of one channel between the two RGBA pictures as they show over any
// background: colours weighted by their alpha (so the colour of a transparent pixel does not
// count), and alpha.
int largestDifference(const std::vector<std::uint8_t>& ours, const std::string& theirs) {
  if (ours.size() != theirs.size()) return 256;
  int largest = 0;
  for (std::size_t i = 0; i < ours.size(); i += 4) {
    const int ourAlpha = ours[i + 3];
    const int theirAlpha = static_cast<std::uint8_t>(theirs[i + 3]);
    largest = std::max(largest, std::abs(ourAlpha - theirAlpha));
    for (std::size_t c = 0; c < 3; ++c) {
      const int ourColour = ours[i + c] * ourAlpha;
      const int theirColour = static_cast<std::uint8_t>(theirs[i + c]) * theirAlpha;
      largest = std::max(largest, (std::abs(ourColour - theirColour) + 127) / 255);
    }
  }
  return largest;
}

class QtClipboardTest : public testing::Test {
 protected:
  QtClipboardTest() { desktop(); }

  ~QtClipboardTest() override {
    // xclip serves until another client takes the selection; what we set ends it too.
    clipboard.setText("");
  }

  // xclip takes the selection and serves the bytes as `target` until another client takes it.
  void xclipServes(const std::string& target, const std::string& bytes) {
    const auto file = dir / ("served-" + std::to_string(++served));
    std::ofstream(file, std::ios::binary) << bytes;
    const Window before = desktop().owner();
    auto next = std::make_unique<SpawnedProcess>(std::vector<std::string>{
        "/usr/bin/xclip", "-quiet", "-selection", "clipboard", "-t", target, "-i", file.string()});
    // Its "waiting" message can come before its request reached the server.
    ASSERT_TRUE(spinUntil([&] {
      const Window owner = desktop().owner();
      return owner != before && owner != None;
    })) << "xclip did not take the selection";
    // The one it replaced has lost the selection by now; ending it earlier would leave the
    // clipboard without an owner for a moment.
    xclip = std::move(next);
  }

  // What xclip reads from the selection as `target`, while our side keeps answering.
  ProgramResult xclipReads(const std::string& target) {
    auto reading = std::async(std::launch::async, [target] {
      return test::runProgram({"xclip", "-selection", "clipboard", "-o", "-t", target}, 20s);
    });
    spinUntil([&] { return reading.wait_for(0s) == std::future_status::ready; });
    return reading.get();
  }

  std::string readText() {
    std::optional<std::string> text;
    clipboard.readText([&](std::string read) { text = std::move(read); });
    EXPECT_TRUE(spinUntil([&] { return text.has_value(); }));
    return text.value_or("(no answer)");
  }

  std::optional<ClipboardImage> readImage() {
    bool answered = false;
    std::optional<ClipboardImage> image;
    clipboard.readImage([&](std::optional<ClipboardImage> read) {
      answered = true;
      image = std::move(read);
    });
    EXPECT_TRUE(spinUntil([&] { return answered; }));
    return image;
  }

  test::TempDir dir;
  int served = 0;
  std::unique_ptr<SpawnedProcess> xclip;
  QtMainQueue mainQueue;
  QtPictureDecoder pictureDecoder;
  X11SelectionReader reader{mainQueue, &pictureDecoder};
  QtClipboard clipboard{reader};
};

struct TextCase {
  const char* name;
  std::string text;
};

std::vector<TextCase> textCases() {
  std::string long_text;
  for (int i = 0; i < 25'000; ++i) long_text += i % 2 == 0 ? kFamily : "é";
  return {{"emoji", "szöveg " + std::string(kFamily) + " \u00E9"},
          // The host cuts it to 20,000 characters; the clipboard itself hands over all of it.
          {"25,000 characters", long_text},
          {"empty", ""}};
}

TEST_F(QtClipboardTest, TextFromAnotherApplicationIsReadWhole) {
  for (const auto& c : textCases()) {
    xclipServes("UTF8_STRING", c.text);
    const std::string read = readText();
    EXPECT_EQ(read.size(), c.text.size()) << c.name;
    EXPECT_TRUE(read == c.text) << c.name;
  }
  // An owner that offers only Latin-1.
  xclipServes("STRING", "h\xE9llo");
  EXPECT_EQ(readText(), "h\u00E9llo");
  // Bytes that are not UTF-8 arrive as replacement characters, not as they are.
  xclipServes("UTF8_STRING",
              "a\xFF"
              "b");
  EXPECT_EQ(readText(), "a\uFFFDb");
}

TEST_F(QtClipboardTest, TextWeSetIsWhatAnotherApplicationPastes) {
  for (const auto& c : textCases()) {
    clipboard.setText(c.text);
    const ProgramResult pasted = xclipReads("UTF8_STRING");
    EXPECT_EQ(pasted.exitCode, 0) << c.name << ": " << pasted.output.substr(0, 200);
    EXPECT_TRUE(pasted.output == c.text) << c.name << ": " << pasted.output.size() << " bytes";
    // Our own reader goes through the X server as well.
    EXPECT_TRUE(readText() == c.text) << c.name;
  }
}

TEST_F(QtClipboardTest, PicturesFromAnotherApplicationArriveAsPixels) {
  struct PictureCase {
    const char* name;
    RgbaImage image;
    bool hasAlpha;
  };
  const std::vector<PictureCase> cases = {
      {"translucent", picture(300, 200, false, 128), true},
      {"opaque", picture(64, 48, false, 255), true},  // RGBA format: it has an alpha channel
      // Large enough that xclip sends it in parts (INCR).
      {"large", picture(1600, 1200, true, 255), true},
  };
  for (const auto& c : cases) {
    const auto png = encodePng(c.image);
    ASSERT_TRUE(png);
    xclipServes("image/png", asString(*png));
    const auto read = readImage();
    ASSERT_TRUE(read) << c.name;
    EXPECT_EQ(read->width, c.image.width) << c.name;
    EXPECT_EQ(read->height, c.image.height) << c.name;
    EXPECT_EQ(read->hasAlpha, c.hasAlpha) << c.name;
    EXPECT_TRUE(read->rgba == c.image.pixels) << c.name;
  }
}

TEST_F(QtClipboardTest, PicturesInOtherFormatsArriveAsPixelsAndReachThePhoneAsPngOrJpeg) {
  struct FormatCase {
    const char* target;
    const char* kind;  // PIL's name of the format
    const char* mode;
    int width, height;
    bool hasAlpha;
    int tolerance;  // lossy formats may decode a little differently in another library
    const char* format;
    int sentWidth, sentHeight;
  };
  const std::vector<FormatCase> cases = {
      {"image/jpeg", "JPEG", "RGB", 3000, 2000, false, 4, "jpeg", 2048, 1365},
      {"image/bmp", "BMP", "RGB", 1000, 10, false, 0, "jpeg", 1000, 10},
      {"image/webp", "WEBP", "RGB", 640, 480, false, 4, "jpeg", 640, 480},
      {"image/webp", "WEBP", "RGBA", 300, 200, true, 0, "png", 300, 200},
      // Qt's TIFF reader premultiplies alpha, so colours come back within one step.
      {"image/tiff", "TIFF", "RGBA", 3000, 1, true, 1, "png", 2048, 1},
      {"image/gif", "GIF", "P", 64, 48, true, 0, "png", 64, 48},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.target << " " << c.mode);
    const auto file = writePicture(dir / ("picture-" + std::to_string(++served)), c.kind, c.mode,
                                   c.width, c.height);
    xclipServes(c.target, file.bytes);
    const auto read = readImage();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->width, c.width);
    EXPECT_EQ(read->height, c.height);
    EXPECT_EQ(read->hasAlpha, c.hasAlpha);
    EXPECT_LE(largestDifference(read->rgba, file.rgba), c.tolerance);
    const auto sent =
        image_transcoder::clipboardPayload({read->width, read->height, read->rgba}, read->hasAlpha);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->format, c.format);
    EXPECT_EQ(sent->width, c.sentWidth);
    EXPECT_EQ(sent->height, c.sentHeight);
  }
}

TEST_F(QtClipboardTest, AnOwnerOfferingSeveralFormatsGivesThePng) {
  // Different pictures, so the one read tells which was taken; the JPEG is listed first.
  const auto jpeg = writePicture(dir / "offered.jpg", "JPEG", "RGB", 80, 60);
  const auto png = encodePng(picture(40, 30, false, 128));
  ASSERT_TRUE(png);
  auto* data = new QMimeData;  // the clipboard takes it
  data->setData("image/jpeg", QByteArray::fromStdString(jpeg.bytes));
  data->setData("image/png", QByteArray::fromStdString(asString(*png)));
  QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
  const ProgramResult targets = xclipReads("TARGETS");
  ASSERT_LT(targets.output.find("image/jpeg"), targets.output.find("image/png")) << targets.output;
  auto read = readImage();
  ASSERT_TRUE(read);
  EXPECT_EQ(read->width, 40);
  EXPECT_TRUE(read->hasAlpha);

  // Without the PNG, the JPEG; without either, the next format read here.
  data = new QMimeData;
  data->setData("image/jpeg", QByteArray::fromStdString(jpeg.bytes));
  data->setData("text/plain", "beside a picture");
  QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
  read = readImage();
  ASSERT_TRUE(read);
  EXPECT_EQ(read->width, 80);
  EXPECT_FALSE(read->hasAlpha);
  const auto bmp = writePicture(dir / "offered.bmp", "BMP", "RGB", 20, 10);
  data = new QMimeData;
  data->setData("image/x-unknown", "not read here");
  data->setData("image/bmp", QByteArray::fromStdString(bmp.bytes));
  QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
  read = readImage();
  ASSERT_TRUE(read);
  EXPECT_EQ(read->width, 20);
}

TEST_F(QtClipboardTest, AnRgbPictureHasNoAlphaChannel) {
  // 2×1 RGB PNG (colour type 2), written by PIL: red, blue.
  const std::string script =
      "import io, sys\n"
      "from PIL import Image\n"
      "image = Image.new('RGB', (2, 1)); image.putpixel((0, 0), (255, 0, 0));"
      " image.putpixel((1, 0), (0, 0, 255))\n"
      "out = io.BytesIO(); image.save(out, 'PNG'); sys.stdout.buffer.write(out.getvalue())\n";
  const ProgramResult png = test::runProgram({"/usr/bin/python3", "-c", script}, 20s);
  ASSERT_EQ(png.exitCode, 0) << png.output;
  xclipServes("image/png", png.output);
  const auto read = readImage();
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->hasAlpha);
  EXPECT_EQ(read->rgba, (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 0, 255, 255}));
}

TEST_F(QtClipboardTest, APngWeSetIsServedAsItIs) {
  const auto png = encodePng(picture(400, 300, true, 200));
  ASSERT_TRUE(png);
  ASSERT_TRUE(clipboard.setPng(*png));
  const ProgramResult pasted = xclipReads("image/png");
  EXPECT_EQ(pasted.exitCode, 0);
  EXPECT_TRUE(pasted.output == asString(*png)) << pasted.output.size() << " bytes";
  // Offered as a picture only.
  const ProgramResult targets = xclipReads("TARGETS");
  EXPECT_NE(targets.output.find("image/png"), std::string::npos) << targets.output;
  EXPECT_EQ(targets.output.find("UTF8_STRING"), std::string::npos) << targets.output;
  EXPECT_EQ(readText(), "");
  const auto read = readImage();
  ASSERT_TRUE(read);
  EXPECT_EQ(read->width, 400);
  EXPECT_TRUE(read->hasAlpha);
}

TEST_F(QtClipboardTest, TextOnlyOrNothingHasNoPicture) {
  // Ours first: Qt takes the selection with the time of the last X event it saw, which can be
  // older than another client's fresh claim.
  clipboard.setText("ours, only text");
  EXPECT_FALSE(readImage());
  xclipServes("UTF8_STRING", "only text");
  EXPECT_FALSE(readImage());
  // A file that is no picture, offered as one of each format.
  for (const char* target :
       {"image/png", "image/jpeg", "image/bmp", "image/gif", "image/tiff", "image/webp"}) {
    xclipServes(target, "not a picture");
    EXPECT_FALSE(readImage()) << target;
  }
  // A picture only in a format read nowhere here.
  xclipServes("image/x-unknown", asString(*encodePng(picture(8, 8, false, 255))));
  EXPECT_FALSE(readImage());
}

TEST_F(QtClipboardTest, AnOwnerThatNeverAnswersHoldsNeitherTheMainQueueNorLaterReads) {
  SpawnedProcess silent(
      {"/usr/bin/python3", std::string(std::getenv("TOVRANE_SOURCE_DIR")) +
                               "/tests/integration/clipboard/silent_clipboard_owner.py"});
  ASSERT_TRUE(silent.waitForLine("owner", 20s));

  // Two reads at once, answered one after the other in the order asked, while the main queue
  // goes on running its other tasks.
  std::vector<std::string> answers;
  std::vector<std::string> meanwhile;
  clipboard.readText([&](std::string text) { answers.push_back("text:" + text); });
  clipboard.readImage([&](std::optional<ClipboardImage> image) {
    answers.push_back(image ? "picture" : "no picture");
  });
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    if (answers.empty()) meanwhile.push_back("tick");
  });
  ticker.start(50);
  ASSERT_TRUE(spinUntil([&] { return answers.size() == 2; }));
  EXPECT_EQ(answers, (std::vector<std::string>{"text:", "no picture"}));
  EXPECT_FALSE(meanwhile.empty()) << "the main queue ran nothing while the owner kept silent";

  // The next owner is read as usual.
  xclipServes("UTF8_STRING", "answered");
  EXPECT_EQ(readText(), "answered");
}

TEST_F(QtClipboardTest, StoppingDropsReadsThatAreStillWaiting) {
  SpawnedProcess silent(
      {"/usr/bin/python3", std::string(std::getenv("TOVRANE_SOURCE_DIR")) +
                               "/tests/integration/clipboard/silent_clipboard_owner.py"});
  ASSERT_TRUE(silent.waitForLine("owner", 20s));
  bool answered = false;
  reader.readText([&](std::string) { answered = true; });
  reader.readText([&](std::string) { answered = true; });
  reader.stop();
  reader.readText([&](std::string) { answered = true; });
  QCoreApplication::processEvents();
  EXPECT_FALSE(answered);
}

}  // namespace
}  // namespace tovrane
