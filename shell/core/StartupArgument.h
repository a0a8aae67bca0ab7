// The program's first command-line argument: either "REPOSITORY,<folder>"
// (the repository's folder) or "TYPE,SERVER,DATABASE,USER,PWD,PORT" (open the
// program on that one connection).
#pragma once

#include "VelTypes.h"

#include <QString>

namespace lv {

struct StartupArgument {
    enum class Kind {
        None,             // no argument: the normal start
        Repository,       // the first field "REPOSITORY" (a folder when two fields)
        SingleConnection, // six fields
        Invalid,          // anything else: the usage message, then the end
    };
    Kind kind = Kind::None;
    QString repositoryFolder;
    TReaderConnection connection;
};

// "Please use the following format:" and the field list, on two lines.
QString StartupUsageMessage();

// Maps the TYPE word (any letter case) to a connection type; an unknown word
// gives dsNone.
TDataSourceType StartupConnectionType(const QString &word);

StartupArgument ParseStartupArgument(const QString &argument);

} // namespace lv
