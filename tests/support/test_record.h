#pragma once

// The record a test's Application starts with: the program's title and version, from its
// identity record, without its windows.

#include "app/identity.h"
#include "runtime/gui/application.h"

namespace test_support {

inline runtime::ProjectRecord testRecord()
{
    return {.title = app::identity.ProductName.toString(),
            .version = app::identity.ProductVersion.toString()};
}

} // namespace test_support
