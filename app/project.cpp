#include "project.h"

#include "accessory/find_replace.h"
#include "accessory/form2.h"
#include "accessory/form4.h"
#include "app/form3.h"
#include "app/identity.h"
#include "main_window/form1.h"

namespace app {

namespace {
template<class F>
runtime::ProjectRecord::Entry entry()
{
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
            .forms = {entry<main_window::Form1>(), entry<accessory::Form2>(), entry<Form3>(),
                      entry<accessory::Form4>(), entry<accessory::FindReplace>()},
            .startupForm = Form3::Name.toString(),
    };
}

} // namespace app
