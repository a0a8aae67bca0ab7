/*
 * Supports the repository dataset. It maps object and connection type codes to image indexes,
 * stores and reads text in blob columns, duplicates the current row, and stamps the created and
 * changed columns with the user and time. The code-to-image table is built once on first use and
 * read through lv::objectTypeImageIndex. The dataset-facing image helpers call that function with
 * the code found in the current row.
 */
#include "VelTools.h"

#include <QDateTime>
#include <QHash>

#include "dataset/DataSet.h"
#include "os/OsNames.h"

namespace {

struct ImageRow {
    int image;
    std::initializer_list<int> codes;
};

// Repository object and connection codes and the picture each row shows.
const QHash<int, int> &imageByCode()
{
    // Built on the first call by inserting every code of each row under that row's image. For
    // example, 341 maps to 3 and 711 maps to 64.
    static const QHash<int, int> table = [] {
        const ImageRow rows[] = {
            {3, {0, 3, 340, 341}},
            {1, {1, 330, 331}},
            {2, {2, 320, 321}},
            {165, {4, 342, 343}},
            {166, {5, 344, 345}},
            {167, {6, 346, 347}},
            {148, {7, 300, 338, 339}},
            {172, {8, 348, 349}},
            {173, {9, 322, 323}},
            {136, {100}},
            {127, {200}},
            {63, {310, 311}},
            {77, {312, 313}},
            {237, {314, 315}},
            {193, {332, 333}},
            {202, {334, 335}},
            {65, {350, 351}},
            {64, {360, 361, 700, 710, 711}},
            {194, {362, 363}},
            {71, {370, 371}},
            {195, {372, 373}},
            {224, {374, 375}},
            {233, {376, 377}},
            {190, {378, 379}},
            {200, {380, 381}},
            {177, {382, 383}},
            {192, {384, 385}},
            {156, {386, 387}},
            {196, {388, 389}},
            {50, {390, 391, 392}},
            {68, {394, 395, 396, 431}},
            {54, {397, 398, 399, 441}},
            {138, {400, 410, 411}},
            {263, {420, 421, 422}},
            {179, {423, 424, 425}},
            {51, {500, 510, 511}},
            {97, {600, 610, 611}},
            {60, {800, 810, 811}},
            {164, {900}},
            {226, {901, 902}},
            {247, {903, 904}},
            {216, {905, 906}},
            {248, {907, 908}},
            {249, {909, 910}},
            {251, {911, 912}},
            {255, {913, 914}},
            {257, {915, 916}},
            {260, {917, 918}},
        };
        QHash<int, int> byCode;
        for (const ImageRow &row : rows)
            for (int code : row.codes)
                byCode.insert(code, row.image);
        return byCode;
    }();
    return table;
}

QString stampUserName()
{
    // Order of preference: WindowsUserName, then the operating-system user name, then "Unknown".
    QString name = WindowsUserName;
    // Code that runs before the tools unit is initialised still stamps rows.
    if (name.isEmpty())
        name = lv::os::userName();
    if (name.isEmpty())
        name = QStringLiteral("Unknown");
    // The columns hold 32 characters.
    return name.left(32);
}

void stamp(lv::DataSet &dataSet, const char *whenField, const char *byField)
{
    dataSet.fieldByName(QLatin1String(byField)).setValue(stampUserName());
    // Both values go into the current row of the dataset; the user is written before the time.
    dataSet.fieldByName(QLatin1String(whenField)).setValue(QDateTime::currentDateTime());
}

} // namespace

namespace lv {

int objectTypeImageIndex(int code)
{
    // A code found in no row, such as 101, gives NoImage.
    return imageByCode().value(code, NoImage);
}

} // namespace lv

void WriteBlobText(const QString &Text, const lv::Field &Field)
{
    lv::Field(Field).setValue(lv::encodeBlobText(Text));
}

QString ReadBlobText(const lv::Field &Field)
{
    const QVariant value = Field.value();
    // A null column reads as empty text without calling the decoder.
    if (value.isNull())
        return {};
    // A text column of an older repository hands back the text itself.
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    return lv::decodeBlobText(value.toByteArray());
}

void DuplicateRecord(lv::DataSet &DataSet)
{
    if (!DataSet.active())
        return;
    // Values are copied out before insert(), since afterwards currentValue refers to the new row.
    QVector<QVariant> values;
    values.reserve(DataSet.fieldCount());
    for (int i = 0; i < DataSet.fieldCount(); ++i)
        values << DataSet.currentValue(i);
    DataSet.insert();
    // The bound on values.size() keeps the loop inside the snapshot even if the field count
    // differs after insert(). The new row is not posted here.
    for (int i = 0; i < DataSet.fieldCount() && i < values.size(); ++i) {
        // The copy gets a number of its own from the server.
        if (DataSet.fieldDefs().at(i).readOnly || DataSet.isGeneratedField(i))
            continue;
        try {
            DataSet.setCurrentValue(i, values.at(i));
        } catch (const std::exception &) {
            // A field that refuses the copy keeps what the new row gave it.
        }
    }
}

int ObjectTypeImageIndex(lv::DataSet &DataSet, const QString &FieldName)
{
    const QVariant code = DataSet.fieldByName(FieldName).value();
    // A null code counts as 0, which maps to image 3.
    return lv::objectTypeImageIndex(code.isNull() ? 0 : code.toInt());
}

int RepositoryRowImageIndex(lv::DataSet &DataSet)
{
    // Rows that carry OBJECT_TYPE are read by that column; any other dataset is read by
    // CONNECTION_TYPE.
    const QString field = DataSet.fieldIndex(QStringLiteral("OBJECT_TYPE")) >= 0
                              ? QStringLiteral("OBJECT_TYPE")
                              : QStringLiteral("CONNECTION_TYPE");
    return ObjectTypeImageIndex(DataSet, field);
}

void StampCreated(lv::DataSet &DataSet)
{
    stamp(DataSet, "CREATED", "CREATED_BY");
}

void StampChanged(lv::DataSet &DataSet)
{
    stamp(DataSet, "CHANGED", "CHANGED_BY");
}
