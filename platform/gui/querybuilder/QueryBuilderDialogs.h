// The builder's small dialogs: the properties of the active union
// sub-query, the properties of a link (also used to make a link from the
// keyboard) and the metadata container editor.
#pragma once

#include "querybuilder/QueryBuilderCore.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QSpinBox;
class QTableWidget;
class QLineEdit;

namespace lv::qb {

class TacMetadataContainer;

class QueryPropertiesDialog : public QDialog {
    Q_OBJECT
public:
    QueryPropertiesDialog(TacQueryBuilderCore *core, QWidget *parent = nullptr);
    // Writes the controls into the active union sub-query as one change.
    bool apply();
    void accept() override;

private:
    TacQueryBuilderCore *m_core;
    QCheckBox *m_distinct;
    QCheckBox *m_limitOn;
    QSpinBox *m_limit;
    QSpinBox *m_offset;
    QComboBox *m_unionOperator;
};

class LinkDialog : public QDialog {
    Q_OBJECT
public:
    // `link` -1 makes a new link on OK.
    LinkDialog(TacQueryBuilderCore *core, int link, QWidget *parent = nullptr);
    bool apply();
    // Applies first; stays open when the link is not complete.
    void accept() override;

private:
    void fillFields(QComboBox *sources, QComboBox *fields);
    void updateCaptions();
    TacQueryBuilderCore *m_core;
    int m_link;
    QComboBox *m_leftSource, *m_leftField, *m_rightSource, *m_rightField;
    QCheckBox *m_allLeft, *m_allRight;
};

// Lists the objects of the container with their fields; objects can be
// added by hand and every object's fields read for offline work.
class MetadataContainerEditor : public QDialog {
    Q_OBJECT
public:
    MetadataContainerEditor(TacMetadataContainer *container, QWidget *parent = nullptr);
    void refresh();

private:
    void showFields(int object);
    void addObject();
    void loadAllFields();
    TacMetadataContainer *m_container;
    QTableWidget *m_objects;
    QTableWidget *m_fields;
    QLineEdit *m_schema, *m_name;
    QComboBox *m_kind;
};

} // namespace lv::qb
