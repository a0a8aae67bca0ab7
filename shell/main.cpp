// Program entry. The program's singletons come into being in a fixed order,
// because each may use the ones before it:
//   1. the main window TMFrm (adds its first tab page; wires the first
//      workspace and reads the start-up argument when it is first shown,
//      once everything below exists);
//   2. the import data module TimpDM;
//   3. the repository TMdm (opens the repository, history first);
//   4. the tools module TdmTools (images, styles, highlighters);
//   5. the options dialog TLumivaneOptionsDlgFrm (applies the stored theme
//      and grid options when the main window is shown).
// Modules are created here in that order as they join the program.
#include "MUn.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lumivane"));
    QApplication::setOrganizationName(QStringLiteral("Orrinford"));

    TMFrm mainForm;

    mainForm.show();
    if (mainForm.ExitCode() != 0)
        return mainForm.ExitCode();
    return app.exec();
}
