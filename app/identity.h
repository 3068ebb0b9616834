#pragma once

// The executable's identity record, in one place: the version numbers and the texts of its
// version block. The application's metadata, the message box title, the desktop entry and the
// AppStream metainfo all say what this says.

#include <QStringView>

#include <cstdint>

namespace app {

// A four-part version number, as the fixed part of a version record holds it.
struct VersionNumber
{
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    std::uint16_t build = 0;
    std::uint16_t revision = 0;

    friend constexpr bool operator==(const VersionNumber &, const VersionNumber &) = default;
};

struct IdentityRecord
{
    VersionNumber fileVersionNumber;
    VersionNumber productVersionNumber;
    // The string table of the version block, field by field.
    QStringView FileVersion;
    QStringView ProductVersion;
    QStringView Comments;
    QStringView CompanyName;
    QStringView FileDescription;
    QStringView ProductName;
    QStringView InternalName;
    QStringView OriginalFilename;
    // Which string table that is: Japanese, UTF-16.
    std::uint16_t language = 0;
    std::uint16_t codePage = 0;
    QStringView block;
};

inline constexpr IdentityRecord identity {
        .fileVersionNumber = {1, 0, 0, 2},
        .productVersionNumber = {1, 0, 0, 2},
        .FileVersion = u"1.00.0002",
        .ProductVersion = u"1.00.0002",
        .Comments = u"Version1.02",
        .CompanyName = u"Velmora",
        .FileDescription =
                u"サヤリノ。フロッピーディスクとコンピュータにあるテキストを読み込める。",
        .ProductName = u"サヤリノ",
        .InternalName = u"マルチサヤリノ",
        .OriginalFilename = u"マルチサヤリノ.exe",
        .language = 0x0411,
        .codePage = 1200,
        .block = u"041104B0",
};

// The name the desktop knows the program by: its desktop entry is installed as
// <desktopId>.desktop and its AppStream metainfo carries the same id.
inline constexpr QStringView desktopId = u"io.github.velmora.sayarino";

} // namespace app
