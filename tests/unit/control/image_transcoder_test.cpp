/*
 * Checks the conversion of pictures in both directions: raw RGBA pixels into a clipboard payload
 * of limited size, and photo files back into pixels. Test pictures are computed in memory or
 * written by PIL in a separate Python process, so the encoder's output is also judged by another
 * decoder. Files pass between the two sides through a temporary directory. The photo tests share
 * one such directory, filled once before the first of them runs.
 */
#include "control/image_transcoder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/test_dirs.h"

namespace tovrane::image_transcoder_test {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A file that cannot be opened gives an empty vector, not an error.
std::vector<std::uint8_t> readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  // The stream is a temporary, so it is flushed and closed at the end of this statement. The
  // Python process can then read the complete file.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// What PIL, a decoder independent of ours, reads from a file: "FORMAT WIDTHxHEIGHT MODE".
std::string pilDescription(const fs::path& path) {
  // Image.open reads little more than the header, so load() is called to force the pixels to be
  // decoded and a damaged body to fail. The empty end keeps a newline out of the text that is
  // compared.
  const auto result =
      test::runProgram({"/usr/bin/python3", "-c",
                        "import sys; from PIL import Image; i = Image.open(sys.argv[1]); i.load(); "
                        "print(i.format, f'{i.width}x{i.height}', i.mode, end='')",
                        path.string()},
                       60s);
  // This has to be EXPECT, since ASSERT returns without a value and cannot be used in a function
  // that returns a string.
  EXPECT_EQ(result.exitCode, 0) << result.output;
  return result.output;
}

// A smooth opaque picture, or one whose alpha ramps across it.
RgbaImage gradient(int width, int height, bool alpha) {
  // Starting the product with a std::size_t makes the whole multiplication use that type instead
  // of int.
  RgbaImage image{width, height, std::vector<std::uint8_t>(std::size_t{4} * width * height)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = &image.pixels[(std::size_t{1} * y * width + x) * 4];
      // The ramp stays below 255: at width 4000 the last column gives 3999 * 255 / 4000 = 254.
      // With alpha set, each pixel is therefore at least slightly transparent.
      p[0] = static_cast<std::uint8_t>(x * 255 / width);
      p[1] = static_cast<std::uint8_t>(y * 255 / height);
      p[2] = 128;
      p[3] = alpha ? static_cast<std::uint8_t>(x * 255 / width) : 255;
    }
  }
  return image;
}

// Pixels that no encoder can shrink much.
RgbaImage noise(int width, int height) {
  RgbaImage image{width, height, std::vector<std::uint8_t>(std::size_t{4} * width * height)};
  // The fixed seed gives the same bytes on each run, so the size at which the noise first fits
  // does not vary.
  std::mt19937 random(7);
  for (auto& byte : image.pixels) byte = static_cast<std::uint8_t>(random());
  return image;
}

// Pictures are made when the case runs: ctest starts this program once per test.
struct PayloadCase {
  const char* what;
  std::function<RgbaImage()> image;
  // Decides the format in the cases below: PNG when set, JPEG otherwise.
  bool hasAlpha;
  // The first word is the format that the payload itself names; PIL's description follows, as in
  // "png PNG 300x200 RGBA".
  std::string pil;  // what PIL reads from the payload
};

void PrintTo(const PayloadCase& c, std::ostream* out) { *out << c.what; }

class ClipboardPayloadTest : public testing::TestWithParam<PayloadCase> {};

TEST_P(ClipboardPayloadTest, EncodesAtTheFirstEdgeThatFits) {
  const auto& c = GetParam();
  const auto payload = image_transcoder::clipboardPayload(c.image(), c.hasAlpha);
  ASSERT_TRUE(payload);
  EXPECT_LE(payload->data.size(), image_transcoder::kMaxPayloadBytes);
  test::TempDir dir;
  writeBytes(dir / "payload", payload->data);
  EXPECT_EQ(payload->format + " " + pilDescription(dir / "payload"), c.pil);
  // The spaces on both sides make the whole size match, so that 48x10 is not found inside 2048x10.
  const std::string size =
      " " + std::to_string(payload->width) + "x" + std::to_string(payload->height) + " ";
  EXPECT_NE(c.pil.find(size), std::string::npos) << "the payload names the size it was encoded at";
}

// The longer side is limited to 2048 and the other follows in proportion, rounded down: 2000 *
// 2048 / 3000 = 1365. For a height of 1 that gives 0, which is raised to 1. Smaller pictures are
// not enlarged. The noise is too big as a PNG at 2048x1536, so smaller edges are tried until
// 1024x768 fits.
INSTANTIATE_TEST_SUITE_P(
    Pictures, ClipboardPayloadTest,
    testing::Values(PayloadCase{"opaque 4000x3000 photo",
                                [] { return gradient(4000, 3000, false); }, false,
                                "jpeg JPEG 2048x1536 RGB"},
                    PayloadCase{"alpha channel", [] { return gradient(300, 200, true); }, true,
                                "png PNG 300x200 RGBA"},
                    PayloadCase{"small picture kept at its size",
                                [] { return gradient(1000, 10, false); }, false,
                                "jpeg JPEG 1000x10 RGB"},
                    PayloadCase{"truncated side", [] { return gradient(3000, 2000, false); }, false,
                                "jpeg JPEG 2048x1365 RGB"},
                    PayloadCase{"side never 0", [] { return gradient(3000, 1, true); }, true,
                                "png PNG 2048x1 RGBA"},
                    PayloadCase{"noise walks down the ladder", [] { return noise(4000, 3000); },
                                true, "png PNG 1024x768 RGBA"}));

TEST(ClipboardPayload, NothingWhenEvenTheSmallestEdgeIsTooLarge) {
  // The noise holds 640 * 480 * 4 = 1,228,800 random bytes, which PNG cannot bring under the limit
  // of 1,000,000 passed here. The result is then empty, not an oversized payload.
  EXPECT_FALSE(image_transcoder::clipboardPayload(noise(640, 480), true, 1'000'000));
}

TEST(Downscale, TransparentEdgesGetNoColourFringe) {
  // Opaque white square on fully transparent red: premultiplied scaling must not tint the
  // square's edge pink.
  RgbaImage image{64, 64, std::vector<std::uint8_t>(64 * 64 * 4)};
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      std::uint8_t* p = &image.pixels[(std::size_t{1} * y * 64 + x) * 4];
      const bool inside = x >= 16 && x < 48 && y >= 16 && y < 48;
      // Red is 255 everywhere, so only green and blue can reveal a tint. Averaging one white and
      // one clear red pixel without regard to alpha would give a green of about 128.
      p[0] = 255, p[1] = inside ? 255 : 0, p[2] = inside ? 255 : 0, p[3] = inside ? 255 : 0;
    }
  }
  // 64 does not divide by 21, so the square's edge at 16 lands at 5.25, inside an output pixel.
  // That forces the mixed pixels this test is about.
  const auto scaled = image_transcoder::downscale(image, 21);
  ASSERT_TRUE(scaled);
  for (std::size_t i = 0; i < scaled->pixels.size(); i += 4) {
    if (scaled->pixels[i + 3] < 16) continue;  // too faint for its colour to show
    // The margin leaves room for rounding: at alpha 16, a premultiplied green that is one too low
    // comes back as 15 * 255 / 16 = 239.
    EXPECT_GE(scaled->pixels[i + 1], 230) << "pixel " << i / 4;
  }
}

// Photo files made by PIL, then passed to the decoder with the format the phone claims.
class PhotoDecodeTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Starting Python is slow, so the files are made once for the suite. The pointer owns the
    // directory until TearDownTestSuite deletes it, and the tests only read from it.
    dir_ = new test::TempDir;
    const auto result = test::runProgram({"/usr/bin/python3", "-c", R"(
import sys, os
from PIL import Image
d = sys.argv[1]
def p(name): return os.path.join(d, name)
Image.new('RGB', (64, 48), (10, 200, 30)).save(p('photo.jpg'), quality=90)
Image.new('RGBA', (64, 48), (10, 200, 30, 100)).save(p('photo.png'))
Image.new('RGB', (2048, 2048), (1, 2, 3)).save(p('square.png'))
Image.new('RGB', (2049, 10), (1, 2, 3)).save(p('wide.png'))
Image.new('RGB', (2049, 10), (1, 2, 3)).save(p('wide.jpg'))
Image.new('P', (8, 8)).save(p('photo.gif'))
frames = [Image.new('RGBA', (8, 8), c) for c in ((255, 0, 0, 255), (0, 0, 255, 255))]
frames[0].save(p('two.png'), save_all=True, append_images=frames[1:])
frames[0].save(p('one.png'), save_all=True, append_images=[])
# An ISO base media header as HEIC files start.
open(p('photo.heic'), 'wb').write(b'\x00\x00\x00\x18ftypheic\x00\x00\x00\x00mif1heic' + bytes(64))
)",
                                          dir_->path().string()},
                                         60s);
    ASSERT_EQ(result.exitCode, 0) << result.output;
  }
  static void TearDownTestSuite() { delete dir_; }

  static std::vector<std::uint8_t> file(const std::string& name) {
    return readBytes(dir_->path() / name);
  }

  static test::TempDir* dir_;
};

test::TempDir* PhotoDecodeTest::dir_ = nullptr;

TEST_F(PhotoDecodeTest, AcceptsOneImageOfTheClaimedFormatWithinLimits) {
  struct Case {
    const char* file;
    const char* format;
    int width, height;
  };
  // square.png has both sides at exactly 2048, which is still accepted. one.png is saved in the
  // same way as two.png but with a single frame, so the refusal of two.png below rests on its
  // second frame.
  for (const Case& c : {Case{"photo.jpg", "jpeg", 64, 48}, Case{"photo.png", "png", 64, 48},
                        Case{"square.png", "png", 2048, 2048}, Case{"one.png", "png", 8, 8}}) {
    const auto image = image_transcoder::decode(file(c.file), c.format);
    ASSERT_TRUE(image) << c.file;
    EXPECT_EQ(image->width, c.width) << c.file;
    EXPECT_EQ(image->height, c.height) << c.file;
  }
}

TEST_F(PhotoDecodeTest, RefusesWhatIsNotOneImageOfTheClaimedFormat) {
  struct Case {
    const char* file;
    const char* format;
  };
  // The claimed format must match the content, and a correct claim does not help a file with two
  // frames or a side of 2049. "gif" is refused as a claim in itself.
  for (const Case& c :
       {Case{"photo.jpg", "png"}, Case{"photo.png", "jpeg"}, Case{"photo.gif", "png"},
        Case{"photo.gif", "jpeg"}, Case{"photo.heic", "png"}, Case{"photo.heic", "jpeg"},
        Case{"photo.png", "gif"}, Case{"two.png", "png"}, Case{"wide.png", "png"},
        Case{"wide.jpg", "jpeg"}}) {
    EXPECT_FALSE(image_transcoder::decode(file(c.file), c.format)) << c.file << " as " << c.format;
  }
  EXPECT_FALSE(image_transcoder::decode({}, "png"));
}

TEST_F(PhotoDecodeTest, ByteLimitIsInclusive) {
  // Bytes after the end chunk are ignored by the decoder, so only the size rule decides.
  auto bytes = file("photo.png");
  // The small file is padded with zeros up to the limit exactly; the single byte pushed afterwards
  // is what turns success into refusal.
  bytes.resize(image_transcoder::kMaxPhotoBytes, 0);
  EXPECT_TRUE(image_transcoder::decode(bytes, "png"));
  bytes.push_back(0);
  EXPECT_FALSE(image_transcoder::decode(bytes, "png"));
}

TEST_F(PhotoDecodeTest, ReencodedPngKeepsThePixels) {
  const auto image = image_transcoder::decode(file("photo.png"), "png");
  ASSERT_TRUE(image);
  const auto png = image_transcoder::encode(*image, "png");
  ASSERT_TRUE(png);
  // The picture has an alpha of 100, so a detour through premultiplied bytes would show: green 200
  // becomes 78, which comes back as 199.
  EXPECT_EQ(image_transcoder::decode(*png, "png")->pixels, image->pixels);
}

}  // namespace tovrane::image_transcoder_test
