/*
 * Builds the record the runtime starts from: texts copied out of the identity constant, icon
 * resource paths and an entry for the splash form.
 */
#include "project.h"

#include "app/form3.h"
#include "app/identity.h"

namespace app {

namespace {
template<class F>
runtime::ProjectRecord::Entry entry()
{
    // The form is constructed when the lambda is called, not while the record is built.
    return {F::Name.toString(), [] { return std::make_unique<F>(); }};
}
} // namespace

runtime::ProjectRecord projectRecord()
{
    return {
            .title = identity.ProductName.toString(),
            .version = identity.ProductVersion.toString(),
            .organization = identity.CompanyName.toString(),
            .desktopFileName = desktopId.toString(),
            .icons = {QStringLiteral(":/32x32/apps/sayarino.png"),
                      QStringLiteral(":/16x16/apps/sayarino.png"),
                      QStringLiteral(":/64x64/apps/sayarino.png")},
            .startupForm = entry<Form3>(),
    };
}

} // namespace app
