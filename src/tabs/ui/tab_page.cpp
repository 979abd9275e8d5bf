/*
 * Builds the common frame of every tab page: a margined vertical layout that sections are stacked
 * into, helpers that turn field places into labelled grids and group boxes through the shared
 * form, and list areas that each hold one detail list editor. Each editor made by addList is kept
 * in m_lists, and the page-wide list operations forward to every kept editor in that order.
 */
#include "tabs/ui/tab_page.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <algorithm>

#include "tabs/detail_rows.h"
#include "tabs/ui/detail_list_editor.h"
#include "ui_support/film_form.h"
#include "ui_support/qt_text.h"

namespace ordavo {

TabPage::TabPage(const PageContext& context, QWidget* parent)
    : QWidget(parent), m_context(context), m_form(context.form), m_layout(new QVBoxLayout(this)) {
    m_layout->setContentsMargins(6, 6, 6, 6);
    m_layout->setSpacing(4);
}

// Each place takes two grid columns, its label at column*2 and its box at column*2+1: a place in
// row 2, column 1 lands in cells (2,2) and (2,3).
QGridLayout* TabPage::fieldGrid(QWidget* parent, std::initializer_list<FieldPlace> places) {
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(3);
    int columns = 0;
    for (const FieldPlace& place : places) {
        QLineEdit* edit = m_form.addEdit(place.field, parent);
        auto* label =
            new QLabel(place.label.isEmpty() ? FilmForm::label(place.field) : place.label, parent);
        label->setBuddy(edit);
        grid->addWidget(label, place.row, place.column * 2);
        grid->addWidget(edit, place.row, place.column * 2 + 1);
        columns = std::max(columns, place.column + 1);
    }
    // Only the box columns stretch, so labels keep their natural width; places in columns 0 and 1
    // give columns = 2 and stretch grid columns 1 and 3.
    for (int c = 0; c < columns; ++c) {
        grid->setColumnStretch(c * 2 + 1, 1);
    }
    return grid;
}

QGroupBox* TabPage::fieldGroup(std::initializer_list<FieldPlace> places) {
    // The title comes from the first place, so the list needs at least one place; the assertion,
    // checked only in debug builds, holds the other places to that same group.
    const QString title = FilmForm::group(places.begin()->field);
    Q_ASSERT(std::all_of(places.begin(), places.end(), [&](const FieldPlace& place) {
        return FilmForm::group(place.field) == title;
    }));
    auto* group = new QGroupBox(title, this);
    group->setLayout(fieldGrid(group, places));
    return group;
}

void TabPage::setUpLists() {
    for (DetailListEditor* list : m_lists) {
        list->setUpList();
    }
}

void TabPage::setRowControlsEnabled(bool enabled) {
    for (DetailListEditor* list : m_lists) {
        list->setRowControlsEnabled(enabled);
    }
}

// A page with no lists never reports open changes.
bool TabPage::hasOpenRowChanges() const {
    return std::any_of(m_lists.begin(), m_lists.end(),
                       [](const DetailListEditor* list) { return list->hasOpenChanges(); });
}

void TabPage::confirmOpenRows() {
    for (DetailListEditor* list : m_lists) {
        list->confirmIfOpen();
    }
}

QWidget* TabPage::listArea(const QString& caption, const QString& name, int stretch) {
    auto* label = new QLabel(caption, this);
    label->setObjectName(name + QStringLiteral("Caption"));
    m_layout->addWidget(label);
    auto* area = new QWidget(this);
    area->setObjectName(name);
    // The layout is installed on the area here, and addList relies on it when it adds the editor
    // through area->layout(). Zero margins let the editor fill the area.
    auto* layout = new QVBoxLayout(area);
    layout->setContentsMargins(0, 0, 0, 0);
    area->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_layout->addWidget(area, stretch);
    return area;
}

DetailListEditor* TabPage::addList(DetailList list, const QString& area_name,
                                   const RowEditorStyle& style, int stretch) {
    QWidget* area = listArea(utf8ToQString(detailLayout(list).list_title), area_name, stretch);
    auto* editor = new DetailListEditor(list, style, m_context, area);
    area->layout()->addWidget(editor);
    // Keeping the editor puts it under the page-wide list operations.
    m_lists.push_back(editor);
    return editor;
}

}  // namespace ordavo
