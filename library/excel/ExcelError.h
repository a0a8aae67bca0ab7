// The error every workbook reader and writer raises: a message for the user
// that names the file and what is wrong with it.
#pragma once

#include <QString>
#include <stdexcept>

namespace lv::excel {

class ExcelError : public std::runtime_error {
public:
    explicit ExcelError(const QString &text) : std::runtime_error(text.toStdString()) {}
    QString text() const { return QString::fromStdString(what()); }
};

} // namespace lv::excel
