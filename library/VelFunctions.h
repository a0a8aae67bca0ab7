// The function catalogue: the names of the script and expression language
// (functions, variables, code templates and procedures) with a category, a
// call example and a one-line description. Descriptive data only; nothing
// in this program evaluates the language. The editors' highlighter and
// completion lists read it in registration order.
#pragma once

#include "VelTypes.h"

#include <QString>
#include <QVector>

// The catalogue in registration order; filled with the built-in entries the
// first time anything reads or extends it.
const QVector<TVelFunction> &VelFunctions();

// Appends one entry at the end, as given; duplicates are allowed.
void RegisterFunction(TVelFunctionType FunctionType, const QString &Name, const QString &Example,
                      const QString &Description);

// The text before the call's opening bracket, without trailing blanks
// ("AnsiStrLIComp (S1,S2,MaxLen)" gives "AnsiStrLIComp"); the whole example
// when it has no bracket.
QString FunctionNameOfExample(const QString &Example);
