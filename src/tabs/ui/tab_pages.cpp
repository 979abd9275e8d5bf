/*
 * Builds the tab pages of the film window, each constructor stacking its sections top to bottom in
 * the order it adds them to the page layout. Film-record boxes come from field places laid out as
 * bare grids or captioned group boxes, and detail lists are added with a row editor style and a
 * share of the page's spare height.
 */
#include "tabs/ui/tab_pages.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "tabs/ui/detail_list_editor.h"
#include "ui_support/film_form.h"

namespace ordavo {

TAB_Oocena::TAB_Oocena(const PageContext& context, QWidget* parent) : TabPage(context, parent) {
    setObjectName(QStringLiteral("ratingPage"));
    // The list is added before the ratings group, so it sits above it; this is the only page whose
    // list style sets single selection.
    addList(DetailList::Reviews, QStringLiteral("reviewsArea"),
            {QStringLiteral("Edytuj kolumny"), 2, /*single_selection=*/true});
    // Three ratings fill place column 0 and two fill place column 1, so the grid uses four grid
    // columns and its last row has only the left pair.
    m_layout->addWidget(fieldGroup({{"own_rating_soundtrack", 0, 0},
                                    {"own_rating_cast", 1, 0},
                                    {"own_rating_overall", 2, 0},
                                    {"own_rating_cinematography", 0, 1},
                                    {"own_rating_artistic_value", 1, 1}}));
}

TAB_Obsada::TAB_Obsada(const PageContext& context, QWidget* parent) : TabPage(context, parent) {
    setObjectName(QStringLiteral("castPage"));
    addList(DetailList::Cast, QStringLiteral("castArea"), {QStringLiteral("Edytuj Kolumny"), 1});
    auto* crew = new QGridLayout;
    // The lambda captures this to reach the protected fieldGroup. Each crew member becomes a group
    // with the name above the nationality, and both fields must belong to the same field group.
    const auto group = [this](FilmFieldId name, FilmFieldId nation) {
        return fieldGroup({{name, 0, 0}, {nation, 1, 0}});
    };
    // The four groups fill a two-by-two grid: director and cinematographer on top, screenwriter
    // and composer below.
    crew->addWidget(group("director_name", "director_nationality"), 0, 0);
    crew->addWidget(group("cinematographer_name", "cinematographer_nationality"), 0, 1);
    crew->addWidget(group("screenwriter_name", "screenwriter_nationality"), 1, 0);
    crew->addWidget(group("composer_name", "composer_nationality"), 1, 1);
    m_layout->addLayout(crew);
}

TAB_Produkcja::TAB_Produkcja(const PageContext& context, QWidget* parent)
    : TabPage(context, parent) {
    setObjectName(QStringLiteral("productionPage"));
    // The upper list is a little taller than the lower one.
    addList(DetailList::Producers, QStringLiteral("producersArea"),
            {QStringLiteral("Edytuj Kolumny"), 2}, 93);
    // The stretch factors 93 and 76 share the spare height in that ratio: of 169 spare pixels the
    // producers area gets 93 and the distributors area 76.
    addList(DetailList::Distributors, QStringLiteral("distributorsArea"),
            {QStringLiteral("Edytuj Kolumny"), 2}, 76);
}

TAB_DOE::TAB_DOE(const PageContext& context, QWidget* parent) : TabPage(context, parent) {
    setObjectName(QStringLiteral("copyDataPage"));
    // Both owner names share row 0, and the address goes below the first name.
    m_layout->addWidget(fieldGroup(
        {{"owner_first_name", 0, 0}, {"owner_last_name", 0, 1}, {"owner_address", 1, 0}}));
    m_layout->addWidget(fieldGroup({{"acquisition_name", 0, 0},
                                    {"acquisition_address", 1, 0},
                                    {"acquisition_www", 2, 0},
                                    {"acquisition_phone", 0, 1},
                                    {"acquisition_fax", 1, 1},
                                    {"acquisition_email", 2, 1}}));
    // The remaining fields form a bare grid over grid columns 0 to 3. The medium combo is added by
    // hand in columns 4 and 5, the cells a third place column would take.
    QGridLayout* rest = fieldGrid(this, {{"price", 0, 0},
                                         {"current_value", 1, 0},
                                         {"purchase_date", 2, 0},
                                         {"loss_date", 0, 1},
                                         {"catalogue_date", 1, 1},
                                         {"catalogue_number", 2, 1}});
    // The combo is made here rather than through fieldGrid, which only creates line edits.
    auto* medium_label = new QLabel(FilmForm::label("medium_type"), this);
    QComboBox* medium = m_form.addCombo("medium_type", this);
    medium_label->setBuddy(medium);
    rest->addWidget(medium_label, 0, 4);
    rest->addWidget(medium, 0, 5);
    // fieldGrid stretched only columns 1 and 3, so column 5 is given the same stretch here.
    rest->setColumnStretch(5, 1);
    m_layout->addLayout(rest);
    // No list on this page takes the spare height, so a trailing stretch keeps the sections at the
    // top.
    m_layout->addStretch(1);
}

// Reloads the combo's choices through the form; the combo exists from the constructor on.
void TAB_DOE::fillMediumTypes() {
    m_form.refillChoices("medium_type");
}

TAB_IOF::TAB_IOF(const PageContext& context, QWidget* parent) : TabPage(context, parent) {
    setObjectName(QStringLiteral("filmInfoPage"));
    // Five boxes spread over three place columns, and place column 2 holds only row 0.
    m_layout->addLayout(fieldGrid(this, {{"production_year", 0, 0},
                                         {"premiere_date", 1, 0},
                                         {"running_time", 0, 1},
                                         {"display_format", 1, 1},
                                         {"picture_encoding_system", 0, 2}}));
    // The two language lists share their line half and half.
    m_layout->addLayout(
        fieldGrid(this, {{"voice_over_languages", 0, 0}, {"subtitle_languages", 0, 1}}));
    // The three groups sit side by side, each with a name, a type and a version.
    auto* groups = new QHBoxLayout;
    const auto group = [this](FilmFieldId name, FilmFieldId type, FilmFieldId version) {
        return fieldGroup({{name, 0, 0}, {type, 1, 0}, {version, 2, 0}});
    };
    groups->addWidget(group("video_codec_name", "video_codec_type", "video_codec_version"));
    groups->addWidget(group("sound_system_name", "sound_system_type", "sound_system_version"));
    groups->addWidget(group("protection_name", "protection_type", "protection_version"));
    m_layout->addLayout(groups);
    // A lone place gets a grid of its own, so its box spans the page width.
    m_layout->addLayout(fieldGrid(this, {{"production_countries", 0, 0}}));
    // Added last, the locations list is the only section with a stretch, so it takes the spare
    // height.
    addList(DetailList::Locations, QStringLiteral("locationsArea"),
            {QStringLiteral("Edytuj kolumny"), 2});
}

TAB_BIBLIO::TAB_BIBLIO(const PageContext& context, QWidget* parent) : TabPage(context, parent) {
    setObjectName(QStringLiteral("loansPage"));
    // Loans-to sits above loans-from, and the two share the spare height 77 to 66.
    addList(DetailList::LoansTo, QStringLiteral("loansToArea"),
            {QStringLiteral("Edytuj Kolumny"), 3}, 77);
    addList(DetailList::LoansFrom, QStringLiteral("loansFromArea"),
            {QStringLiteral("Edytuj Kolumny"), 3}, 66);
}

}  // namespace ordavo
