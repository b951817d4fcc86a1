// What the command line maps: Qt and the drawing module only for text watermarks and PNG or
// JPEG pictures, seen through the dynamic loader's own trace (LD_DEBUG=files) of the real
// program; and a program installed without the module, which still converts what needs no
// Qt and refuses the rest in plain words before writing anything.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>

#include "cli/tests/cli_test_support.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

constexpr char kModule[] = "libdvdswf_qt_draw.so";

// Whether the loader's trace in `err` shows a file whose name holds `name` being mapped.
bool Mapped(const std::string& err, const std::string& name) {
  for (const std::string& line : TRunResult{0, "", err}.ErrLines())
    if (const auto at = line.find("file=");
        at != std::string::npos && line.find(name, at) != std::string::npos)
      return true;
  return false;
}

// Pictures made by ffmpeg: a BMP, a PNG and a JPEG of the same red square.
class CliDrawingModuleTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    for (const char* ext : {"bmp", "png", "jpg"}) {
      int status = -1;
      const std::string file = Folder + "/mark." + ext;
      RunCommand("ffmpeg -nostdin -v error -f lavfi -i color=c=red:s=32x24 -frames:v 1 " +
                     std::string(ext == std::string("bmp") ? "-pix_fmt bgr24 " : "") +
                     ShellQuote(file),
                 &status);
      ASSERT_EQ(status, 0) << file;
    }
  }
  // Replaces {BMP}, {PNG} and {JPG} in `args` by the pictures' paths.
  std::string Expand(std::string args) const {
    for (const char* ext : {"BMP", "PNG", "JPG"}) {
      std::string lower = ext;
      for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
      const std::string key = std::string("{") + ext + "}";
      for (size_t at; (at = args.find(key)) != std::string::npos;)
        args.replace(at, key.size(), ShellQuote(Folder + "/mark." + lower));
    }
    return args;
  }
  // A short conversion of disc A's first title to FLV 320x240 with `extra` options.
  std::string ConvertArgs(const std::string& extra) const {
    return "convert " + ShellQuote(DiscA) + " --title 1 --format 0 --length 2 --out " +
           ShellQuote(OutDir) + " " + Expand(extra);
  }
};

struct TMappingRow {
  const char* Name;
  const char* Extra;  // convert options; {BMP}, {PNG}, {JPG} name the pictures
  bool LoadsQt;
};

void PrintTo(const TMappingRow& row, std::ostream* os) {
  *os << row.Name;
}

class CliQtMappingTest : public CliDrawingModuleTest,
                         public ::testing::WithParamInterface<TMappingRow> {};

TEST_P(CliQtMappingTest, QtIsMappedOnlyForTextAndPngOrJpeg) {
  const TMappingRow& row = GetParam();
  int status = -1;
  const std::string err = Folder + "/trace.txt";
  const std::string out = RunCommand("LD_DEBUG=files " + Command() + " " + ConvertArgs(row.Extra) +
                                         " 2>" + ShellQuote(err) + " </dev/null",
                                     &status);
  const std::string trace = ReadFile(err);
  ASSERT_EQ(status, 0) << trace;
  EXPECT_EQ(FileNames(OutDir).size(), 1u) << out;
  // The trace is real: the program's own libraries show in it.
  ASSERT_TRUE(Mapped(trace, "libavcodec")) << trace.substr(0, 2000);
  EXPECT_EQ(Mapped(trace, kModule), row.LoadsQt);
  EXPECT_EQ(Mapped(trace, "libQt6Gui"), row.LoadsQt);
  if (!row.LoadsQt) {
    EXPECT_FALSE(Mapped(trace, "libQt6")) << "Qt without the drawing module";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Conversions, CliQtMappingTest,
    ::testing::Values(TMappingRow{"Plain", "", false},
                      TMappingRow{"Adjustments", "--brightness 300 --contrast 20", false},
                      TMappingRow{"BmpPicture", "--image-watermark {BMP}@10,10", false},
                      TMappingRow{"Text", "--text-watermark 'Mark@10,10'", true},
                      TMappingRow{"PngPicture", "--image-watermark {PNG}@10,10", true},
                      TMappingRow{"JpegPicture", "--image-watermark {JPG}@10,10", true}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(CliDrawingModuleTest, WithoutTheModuleOnlyTextAndPngOrJpegAreRefused) {
  // A copy of the program in a folder of its own, with the DVD plug-in beside it but not the
  // drawing module (which is nowhere on the library search path either).
  const fs::path bin = fs::path(Folder) / "bin";
  fs::create_directories(bin);
  fs::copy_file(DVDSWF_CLI, bin / "dvdswf-cli");
  fs::create_directory_symlink(fs::path(DVDSWF_CLI).parent_path() / "LibAV", bin / "LibAV");
  Program = (bin / "dvdswf-cli").string();

  const TRunResult bmp = Run(ConvertArgs("--image-watermark {BMP}@10,10 --brightness 300"));
  EXPECT_EQ(bmp.Status, 0) << bmp.Err;
  ASSERT_EQ(FileNames(OutDir).size(), 1u) << bmp.Out << bmp.Err;
  EXPECT_TRUE(DecodesCleanly(OutDir + "/" + FileNames(OutDir)[0]));
  fs::remove_all(OutDir);

  const TRunResult text = Run(ConvertArgs("--text-watermark 'Mark@10,10'"));
  EXPECT_EQ(text.Status, 1);
  EXPECT_EQ(text.Err.rfind("dvdswf-cli: cannot set up text drawing: Load library ", 0), 0u)
      << text.Err;
  EXPECT_NE(text.Err.find(kModule), std::string::npos) << text.Err;
  EXPECT_EQ(text.ErrLines().size(), 1u) << text.Err;
  EXPECT_FALSE(fs::exists(OutDir));

  for (const char* picture : {"{PNG}", "{JPG}"}) {
    const TRunResult r = Run(ConvertArgs(std::string("--image-watermark ") + picture + "@10,10"));
    EXPECT_EQ(r.Status, 2) << picture;
    EXPECT_NE(r.Err.find(": PNG and JPEG pictures cannot be read: Load library "),
              std::string::npos)
        << r.Err;
    EXPECT_EQ(r.ErrLines().size(), 1u) << r.Err;
    EXPECT_FALSE(fs::exists(OutDir));
  }
}

}  // namespace
