// The executable's resources read back from this test program, which links the same resource
// object as the program: the icon group, the version information and the manifest, and what the
// system's loader makes of the manifest.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <regex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr int kIconGroup = 32512;

std::span<const std::byte> resource(const wchar_t* name, const wchar_t* type) {
  HRSRC found = FindResourceW(nullptr, name, type);
  if (found == nullptr) return {};
  HGLOBAL loaded = LoadResource(nullptr, found);
  if (loaded == nullptr) return {};
  return {static_cast<const std::byte*>(LockResource(loaded)), SizeofResource(nullptr, found)};
}

template <class T>
T read(std::span<const std::byte> bytes, std::size_t offset) {
  T value{};
  if (offset + sizeof(T) <= bytes.size()) std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

std::uint32_t big_endian32(std::span<const std::byte> bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    value = (value << 8) | std::to_integer<std::uint32_t>(bytes[offset + i]);
  }
  return value;
}

// The icon group's directory as the resource compiler writes it: a 6-byte header, then 14-byte
// entries whose last field is the number of the RT_ICON resource holding the image.
struct GroupEntry {
  int size;  // the directory writes 256 as 0
  int bits;
  int id;
};

std::vector<GroupEntry> icon_group() {
  auto dir = resource(MAKEINTRESOURCEW(kIconGroup), MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
  std::vector<GroupEntry> entries;
  if (dir.size() < 6 || read<std::uint16_t>(dir, 2) != 1) return entries;
  const auto count = read<std::uint16_t>(dir, 4);
  for (std::size_t i = 0; i < count && 6 + 14 * (i + 1) <= dir.size(); ++i) {
    const std::size_t at = 6 + 14 * i;
    const int width = std::to_integer<int>(dir[at]);
    entries.push_back({width == 0 ? 256 : width, read<std::uint16_t>(dir, at + 6),
                       read<std::uint16_t>(dir, at + 12)});
  }
  return entries;
}

TEST(IconGroup, HoldsTheSevenSizesAsThirtyTwoBitImagesWithAlpha) {
  const auto entries = icon_group();
  ASSERT_EQ(entries.size(), 7u);
  const int sizes[] = {16, 24, 32, 48, 64, 128, 256};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const int size = sizes[i];
    SCOPED_TRACE(testing::Message() << size << " px");
    EXPECT_EQ(entries[i].size, size);
    EXPECT_EQ(entries[i].bits, 32);

    auto image = resource(MAKEINTRESOURCEW(entries[i].id), MAKEINTRESOURCEW(3));  // RT_ICON
    ASSERT_GE(image.size(), 40u);
    constexpr unsigned char kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (std::memcmp(image.data(), kPng, sizeof kPng) == 0) {
      // Only the largest image may be stored as PNG; it must be 8-bit RGBA.
      EXPECT_EQ(size, 256);
      EXPECT_EQ(big_endian32(image, 16), static_cast<std::uint32_t>(size));
      EXPECT_EQ(big_endian32(image, 20), static_cast<std::uint32_t>(size));
      EXPECT_EQ(std::to_integer<int>(image[24]), 8);  // bit depth
      EXPECT_EQ(std::to_integer<int>(image[25]), 6);  // colour type: RGBA
      continue;
    }
    const auto header = read<BITMAPINFOHEADER>(image, 0);
    EXPECT_EQ(header.biWidth, size);
    EXPECT_EQ(header.biHeight, 2 * size);  // the colour image and the mask
    ASSERT_EQ(header.biBitCount, 32);
    // An alpha channel that is all one value is no alpha: the system would use the mask, and the
    // mark would get jagged edges on every background.
    const std::size_t pixels = static_cast<std::size_t>(size) * static_cast<std::size_t>(size);
    ASSERT_GE(image.size(), header.biSize + 4 * pixels);
    bool transparent = false, opaque = false;
    for (std::size_t p = 0; p < pixels; ++p) {
      const auto alpha = std::to_integer<int>(image[header.biSize + 4 * p + 3]);
      transparent = transparent || alpha == 0;
      opaque = opaque || alpha == 255;
    }
    EXPECT_TRUE(transparent);
    EXPECT_TRUE(opaque);
  }
}

TEST(IconGroup, LoadsAtEachSizeAndAsTheDefaultIcon) {
  HINSTANCE self = GetModuleHandleW(nullptr);
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    SCOPED_TRACE(testing::Message() << size << " px");
    auto icon = static_cast<HICON>(
        LoadImageW(self, MAKEINTRESOURCEW(kIconGroup), IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
    ASSERT_NE(icon, nullptr);
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP bitmap{};
    ASSERT_NE(GetObjectW(info.hbmColor, sizeof bitmap, &bitmap), 0);
    EXPECT_EQ(bitmap.bmWidth, size);
    EXPECT_EQ(bitmap.bmHeight, size);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(icon);
  }
  // What a window class asks for when it wants the program's icon.
  EXPECT_NE(LoadIconW(self, MAKEINTRESOURCEW(kIconGroup)), nullptr);
}

std::wstring widen(std::string_view text) {
  return {text.begin(), text.end()};  // ASCII only
}

class VersionInfo : public testing::Test {
 protected:
  void SetUp() override {
    wchar_t path[MAX_PATH];
    ASSERT_NE(GetModuleFileNameW(nullptr, path, MAX_PATH), 0u);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
    ASSERT_NE(size, 0u);
    data_.resize(size);
    ASSERT_TRUE(GetFileVersionInfoW(path, 0, size, data_.data()));
  }

  std::optional<std::wstring> string(const std::wstring& block, const std::wstring& name) {
    const std::wstring query = L"\\StringFileInfo\\" + block + L"\\" + name;
    wchar_t* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(data_.data(), query.c_str(), reinterpret_cast<void**>(&value), &length)) {
      return std::nullopt;
    }
    return std::wstring(value);
  }

  template <class T>
  const T* value(const wchar_t* query) {
    void* found = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(data_.data(), query, &found, &length) || length < sizeof(T)) return nullptr;
    return static_cast<const T*>(found);
  }

  std::vector<unsigned char> data_;
};

TEST_F(VersionInfo, StringsSitInOneLanguageNeutralUnicodeTable) {
  const auto* translation = value<std::uint16_t[2]>(L"\\VarFileInfo\\Translation");
  ASSERT_NE(translation, nullptr);
  EXPECT_EQ((*translation)[0], 0x0000);  // language neutral
  EXPECT_EQ((*translation)[1], 1200);    // UTF-16

  const std::map<std::wstring, std::wstring> expected = {
      {L"FileDescription", L"Zelto"},
      {L"ProductName", L"Zelto"},
      {L"FileVersion", widen(ZELTO_VERSION)},
      {L"ProductVersion", widen(ZELTO_VERSION)},
      {L"CompanyName", L"Zelto"},
      {L"LegalCopyright", L"\u00a9 Zelto"},
  };
  for (const auto& [name, text] : expected) {
    EXPECT_EQ(string(L"000004b0", name), text) << "field " << testing::PrintToString(name);
  }
}

TEST_F(VersionInfo, NumbersMatchTheVersionString) {
  const auto* fixed = value<VS_FIXEDFILEINFO>(L"\\");
  ASSERT_NE(fixed, nullptr);
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
  unsigned major = 0, minor = 0, patch = 0;
  ASSERT_EQ(std::sscanf(ZELTO_VERSION, "%u.%u.%u", &major, &minor, &patch), 3);
  for (auto [high, low] : {std::pair{fixed->dwFileVersionMS, fixed->dwFileVersionLS},
                           std::pair{fixed->dwProductVersionMS, fixed->dwProductVersionLS}}) {
    EXPECT_EQ(HIWORD(high), major);
    EXPECT_EQ(LOWORD(high), minor);
    EXPECT_EQ(HIWORD(low), patch);
    EXPECT_EQ(LOWORD(low), 0u);
  }
}

std::string manifest() {
  auto bytes = resource(MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::map<std::string, std::string> attributes(const std::string& element) {
  std::map<std::string, std::string> found;
  static const std::regex attribute(R"re(([A-Za-z]+)="([^"]*)")re");
  for (std::sregex_iterator it(element.begin(), element.end(), attribute), end; it != end; ++it) {
    found[(*it)[1]] = (*it)[2];
  }
  return found;
}

TEST(Manifest, DependsOnCommonControlsSixForAnyArchitectureAndLanguage) {
  const std::string text = manifest();
  ASSERT_FALSE(text.empty());
  std::smatch dependency;
  ASSERT_TRUE(std::regex_search(
      text, dependency, std::regex(R"re(<dependentAssembly>\s*(<assemblyIdentity[^>]*>))re")));
  const auto identity = attributes(dependency[1]);
  const std::map<std::string, std::string> expected = {
      {"type", "win32"},
      {"name", "Microsoft.Windows.Common-Controls"},
      {"version", "6.0.0.0"},
      {"processorArchitecture", "*"},
      {"publicKeyToken", "6595b64144ccf1df"},
      {"language", "*"},
  };
  EXPECT_EQ(identity, expected);
}

TEST(Manifest, DeclaresPerMonitorDpiUtf8AndWindowsTen) {
  const std::string text = manifest();
  const struct {
    const char* what;
    const char* pattern;
  } entries[] = {
      {"dpiAwareness", R"re(<dpiAwareness\s[^>]*>\s*PerMonitorV2\s*</dpiAwareness>)re"},
      {"dpiAware", R"re(<dpiAware\s[^>]*>\s*true/pm\s*</dpiAware>)re"},
      {"activeCodePage", R"re(<activeCodePage\s[^>]*>\s*UTF-8\s*</activeCodePage>)re"},
      {"supportedOS", R"re(<supportedOS\s+Id="\{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a\}")re"},
  };
  for (const auto& entry : entries) {
    EXPECT_TRUE(std::regex_search(text, std::regex(entry.pattern))) << entry.what;
  }
}

// The loader applies the manifest: comctl32 comes from the side-by-side store in its version 6
// (without the dependency the loader takes the system folder's version 5), and narrow calls use
// UTF-8.
TEST(Manifest, TheLoaderAppliesIt) {
  HMODULE comctl = LoadLibraryW(L"comctl32.dll");
  ASSERT_NE(comctl, nullptr);
  wchar_t path[MAX_PATH];
  ASSERT_NE(GetModuleFileNameW(comctl, path, MAX_PATH), 0u);
  std::wstring loaded(path);
  CharLowerW(loaded.data());
  EXPECT_NE(loaded.find(L"\\winsxs\\"), std::wstring::npos) << testing::PrintToString(loaded);
  EXPECT_NE(loaded.find(L"microsoft.windows.common-controls_6595b64144ccf1df_6.0."),
            std::wstring::npos)
      << testing::PrintToString(loaded);

  EXPECT_EQ(GetACP(), 65001u);

  // Windows gives a program without the DPI entries no awareness at all; wine 8 reports
  // per-monitor awareness (version 1) for every program, so only Windows tells them apart.
  EXPECT_EQ(GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext()),
            DPI_AWARENESS_PER_MONITOR_AWARE);
}

}  // namespace
