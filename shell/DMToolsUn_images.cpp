// Picture numbers used by the windows, mapped to the embedded icon set
// (resources/icons, public-domain Tango icons). Numbers are what windows and
// stored rows refer to, so they never change; the drawing behind a number may.
#include "DMToolsUn.h"

#include <QFile>

// Resources of a static library are registered by hand.
static void registerToolIcons()
{
    // The function-local static runs Q_INIT_RESOURCE once, on the first call only. C++ runs such
    // an initializer a single time, even with concurrent first calls.
    static const bool done = [] {
        Q_INIT_RESOURCE(DMToolsUn);
        return true;
    }();
    (void)done;
}

namespace lv {

namespace {

// Table of picture number to icon base name, built on the first call. Several numbers share one
// drawing (11 and 13 are both edit-undo). Numbers left out, such as 25 to 43, have no entry.
const std::map<int, const char *> &imageNames()
{
    static const std::map<int, const char *> names{
        // repository rows and connection kinds
        {1, "network-server"},
        {2, "drive-harddisk"},
        {3, "package-x-generic"},
        // file, print and edit commands
        {4, "list-add"},
        {5, "list-remove"},
        {6, "document-open"},
        {7, "document-save"},
        {8, "view-refresh"},
        {9, "document-print-preview"},
        {10, "document-print"},
        {11, "edit-undo"},
        {12, "edit-redo"},
        {13, "edit-undo"},
        {14, "edit-cut"},
        {15, "edit-paste"},
        {16, "edit-copy"},
        {17, "edit-clear"},
        {18, "edit-find"},
        {19, "go-jump"},
        {20, "edit-find-replace"},
        {21, "accessories-calculator"},
        {22, "preferences-system-windows"},
        {23, "emblem-favorite"},
        {24, "media-playback-start"},
        {44, "document-save-as"},
        {45, "process-stop"},
        // object kinds
        {50, "folder"},
        {51, "folder-remote"},
        {53, "accessories-text-editor"},
        {54, "text-x-generic"},
        {60, "internet-web-browser"},
        {63, "x-office-document"},
        {64, "internet-mail"},
        {65, "text-html"},
        {68, "text-x-script"},
        {71, "x-office-address-book"},
        {77, "image-x-generic"},
        {97, "applications-internet"},
        // preview navigation and printer set-up
        {121, "go-next"},
        {122, "go-previous"},
        {127, "preferences-system"},
        {131, "printer"},
        {135, "applications-development"},
        {136, "applications-office"},
        {138, "network-workgroup"},
        {142, "dialog-information"},
        {143, "document-properties"},
        {146, "edit-select-all"},
        {148, "computer"},
        {156, "utilities-terminal"},
        {164, "user-home"},
        {165, "x-office-spreadsheet"},
        {166, "x-office-document"},
        {167, "text-html"},
        {172, "folder"},
        {173, "folder-remote"},
        {177, "office-calendar"},
        {179, "network-idle"},
        {187, "go-previous"},
        {190, "system-users"},
        {192, "applications-system"},
        {193, "package-x-generic"},
        {194, "internet-mail"},
        {195, "mail-attachment"},
        {196, "application-x-executable"},
        {200, "internet-web-browser"},
        {202, "network-wired"},
        // completion entries: key words and tables
        {203, "emblem-system"},
        {204, "x-office-spreadsheet"},
        {216, "folder-remote"},
        {224, "network-workgroup"},
        {226, "drive-harddisk"},
        {227, "x-office-spreadsheet"},
        {233, "applications-internet"},
        {237, "image-x-generic"},
        {247, "network-server"},
        {248, "network-wired"},
        {249, "computer"},
        {251, "folder-remote"},
        {263, "user-home"},
    };
    return names;
}

// Registers the embedded resources first, so the paths resolve, then maps each number to a
// resource path of the given size. For example, size 16 and "folder" give ":/icons/16-folder.png".
// A name shared by several numbers just gives the same path twice.
ImageList listFrom(int size, const std::map<int, const char *> &names)
{
    registerToolIcons();
    std::map<int, QString> paths;
    for (const auto &[index, name] : names)
        paths.emplace(index,
                      QStringLiteral(":/icons/%1-%2.png").arg(size).arg(QLatin1String(name)));
    return ImageList(QSize(size, size), std::move(paths));
}

} // namespace

ImageList makeImages(int size)
{
    // Only 32 keeps its size; any other request, such as 24, gets the 16-pixel set.
    return listFrom(size == 32 ? 32 : 16, imageNames());
}

// Numbers 0 to 2 pick the information, warning and error icons for log entries, always at 16
// pixels.
ImageList makeLogImages()
{
    static const std::map<int, const char *> names{
        {0, "dialog-information"}, {1, "dialog-warning"}, {2, "dialog-error"}};
    return listFrom(16, names);
}

// Keys are positions in the list from 0 to 11. Some kinds share a drawing: 0 and 1 are both
// network-server, and 7 and 8 are both drive-harddisk.
ImageList makeConnTypeImages()
{
    // Order of the connection dialog's kind list.
    static const std::map<int, const char *> names{
        {0, "network-server"},       {1, "network-server"},
        {2, "network-workgroup"},    {3, "x-office-document"},
        {4, "x-office-spreadsheet"}, {5, "text-x-generic"},
        {6, "network-wired"},        {7, "drive-harddisk"},
        {8, "drive-harddisk"},       {9, "folder"},
        {10, "applications-system"}, {11, "computer"}};
    return listFrom(16, names);
}

} // namespace lv
