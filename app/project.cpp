#include "project.h"

#include "accessory/form2.h"
#include "accessory/form4.h"
#include "app/form3.h"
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
            .title = QStringLiteral("サヤリノ"),
            .version = QStringLiteral("1.00.0002"),
            .organization = QStringLiteral("Velmora"),
            .desktopFileName = QStringLiteral("sayarino"),
            .icon = QStringLiteral(":/icon-32.bmp"),
            .forms = {entry<main_window::Form1>(), entry<accessory::Form2>(), entry<Form3>(),
                      entry<accessory::Form4>()},
            .startupForm = Form3::Name.toString(),
    };
}

} // namespace app
