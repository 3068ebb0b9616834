#pragma once

// The permission bits the tests give and take away, each for the owner, the group and the rest.

#include <QFileDevice>

namespace test_support::rights {

inline constexpr QFileDevice::Permissions read =
        QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
inline constexpr QFileDevice::Permissions write =
        QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
// On a folder: to go into it, and reach what it holds.
inline constexpr QFileDevice::Permissions enter =
        QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
inline constexpr QFileDevice::Permissions all = read | write | enter;

} // namespace test_support::rights
