// Repository helpers over an in-memory data set.
#include <gtest/gtest.h>

#include <QDateTime>

#include "VelTools.h"
#include "dataset/DataSet.h"
#include "dataset/Resolver.h"

namespace {

// Returns an opened, empty data set with the given fields, ready for append. The caller owns it
// through the unique_ptr.
std::unique_ptr<lv::DataSet> table(const QVector<lv::FieldDef> &fields)
{
    auto ds = std::make_unique<lv::DataSet>();
    ds->setFieldDefs(fields);
    ds->open();
    return ds;
}

// Builds a field definition. readOnly marks a field that DuplicateRecord must not copy, as the
// duplicate test checks.
lv::FieldDef def(const char *name, QMetaType::Type type, bool readOnly = false)
{
    lv::FieldDef f;
    f.name = QString::fromLatin1(name);
    f.type = type;
    f.readOnly = readOnly;
    return f;
}

} // namespace

TEST(RepositoryHelpers, BlobTextThroughAField)
{
    auto ds =
        table({def("ID", QMetaType::Int), def("CONNECTION_PARAMETERS", QMetaType::QByteArray)});
    lv::Field blob = ds->fieldByName("CONNECTION_PARAMETERS");
    // A freshly opened data set is browsing, so writing a blob there throws DataSetError.
    EXPECT_THROW(WriteBlobText("x", blob), lv::DataSetError) << "needs edit or insert state";

    ds->append();
    // The text mixes ASCII with characters outside ASCII, one of them beyond the 16-bit range, so
    // the round trip checks that UTF-8 is kept intact.
    const QString text = QString::fromUtf8("OP=2,\u20AC \U0001F600");
    WriteBlobText(text, blob);
    ds->post();
    // The stored bytes begin with the "BZh5" prefix, so the blob holds an encoded form rather than
    // the raw text.
    EXPECT_TRUE(blob.asBytes().startsWith("BZh5"));
    EXPECT_EQ(ReadBlobText(blob), text);

    ds->edit();
    // ReadBlobText also accepts plain unencoded bytes and a string value, returning each as text.
    // A cleared field gives a null QString.
    blob.setValue(QByteArray("OP=2"));
    EXPECT_EQ(ReadBlobText(blob), QStringLiteral("OP=2"));
    blob.setValue(QStringLiteral("OP=9"));
    EXPECT_EQ(ReadBlobText(blob), QStringLiteral("OP=9"));
    blob.clear();
    EXPECT_EQ(ReadBlobText(blob), QString());
    // An encoded value cut to its first 20 bytes is reported with ToolsError instead of being
    // returned as partial text.
    blob.setValue(lv::encodeBlobText(text).left(20));
    EXPECT_THROW(ReadBlobText(blob), lv::ToolsError);
}

TEST(RepositoryHelpers, DuplicateRecordCopiesAssignableFields)
{
    lv::DataSet closed;
    // A data set that was never opened is accepted without a throw or any change.
    DuplicateRecord(closed); // nothing happens

    auto ds = table({def("ROW_ID", QMetaType::Int, true), def("NAME", QMetaType::QString),
                     def("CONNECTION_TYPE", QMetaType::Int)});
    ds->append();
    ds->fieldByName("NAME").setValue("pg");
    ds->fieldByName("CONNECTION_TYPE").setValue(321);
    ds->post();
    // The hook runs when DuplicateRecord appends the new row. This is how the read-only ROW_ID
    // gets 77 instead of the copied value.
    ds->onNewRecord = [](lv::DataSet &d) { d.fieldByName("ROW_ID").setValue(77); };

    DuplicateRecord(*ds);
    // The copy is left unposted in Insert state. cancel discards it, bringing the count back to 1.
    EXPECT_EQ(ds->state(), lv::DataSet::State::Insert);
    EXPECT_EQ(ds->recordCount(), 2);
    EXPECT_EQ(ds->fieldByName("NAME").asString(), QStringLiteral("pg"));
    EXPECT_EQ(ds->fieldByName("CONNECTION_TYPE").asInteger(), 321);
    EXPECT_EQ(ds->fieldByName("ROW_ID").asInteger(), 77) << "read-only field left to the new row";
    ds->cancel();
    EXPECT_EQ(ds->recordCount(), 1);
}

TEST(RepositoryHelpers, RowImages)
{
    auto connections = table({def("CONNECTION_TYPE", QMetaType::Int)});
    connections->append();
    connections->fieldByName("CONNECTION_TYPE").setValue(904);
    connections->post();
    // Without an OBJECT_TYPE column, the index depends on CONNECTION_TYPE alone. With OBJECT_TYPE
    // 421, the same type 904 gives 263 instead of 247.
    EXPECT_EQ(RepositoryRowImageIndex(*connections), 247);
    connections->edit();
    connections->fieldByName("CONNECTION_TYPE").clear();
    connections->post();
    EXPECT_EQ(RepositoryRowImageIndex(*connections), 3) << "a null code counts as 0";

    auto objects =
        table({def("CONNECTION_TYPE", QMetaType::Int), def("OBJECT_TYPE", QMetaType::Int)});
    objects->append();
    objects->fieldByName("CONNECTION_TYPE").setValue(904);
    objects->fieldByName("OBJECT_TYPE").setValue(421);
    objects->post();
    EXPECT_EQ(RepositoryRowImageIndex(*objects), 263);

    auto neither = table({def("NAME", QMetaType::QString)});
    // A data set with neither column makes the lookup throw DataSetError.
    EXPECT_THROW(RepositoryRowImageIndex(*neither), lv::DataSetError);
}

TEST(RepositoryHelpers, Stamps)
{
    // The stamps take the user from the global WindowsUserName, which is cleared at the end so
    // other tests do not see this value.
    WindowsUserName = QStringLiteral("stamp-user");
    auto ds = table({def("CREATED", QMetaType::QDateTime), def("CREATED_BY", QMetaType::QString),
                     def("CHANGED", QMetaType::QDateTime), def("CHANGED_BY", QMetaType::QString)});
    ds->append();
    const QDateTime before = QDateTime::currentDateTime();
    StampCreated(*ds);
    EXPECT_EQ(ds->fieldByName("CREATED_BY").asString(), QStringLiteral("stamp-user"));
    // The clock keeps moving, so only a lower bound on the stamp can be checked.
    EXPECT_GE(ds->fieldByName("CREATED").asDateTime(), before);
    EXPECT_TRUE(ds->fieldByName("CHANGED_BY").isNull());
    StampChanged(*ds);
    EXPECT_EQ(ds->fieldByName("CHANGED_BY").asString(), QStringLiteral("stamp-user"));
    EXPECT_EQ(ds->state(), lv::DataSet::State::Insert) << "stamps do not post";
    WindowsUserName.clear();

    auto noAudit = table({def("NAME", QMetaType::QString)});
    noAudit->append();
    // StampChanged on a data set without the audit fields throws DataSetError instead of skipping
    // them.
    EXPECT_THROW(StampChanged(*noAudit), lv::DataSetError);
}
