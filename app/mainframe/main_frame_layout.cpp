// VN2MainFrame: the four columns of the window and their controls.
#include <wx/checkbox.h>
#include <wx/checklst.h>
#include <wx/combobox.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>

#include "app/eqeditor/EQChangeEvent.h"
#include "app/eqeditor/EQPresetComboBox.h"
#include "app/eqeditor/EQWindow.h"
#include "app/mainframe/main_frame.h"
#include "app/model/UiStrings.h"
#include "app/popups/PopupMath.h"
#include "app/roomview/Visualizer.h"
#include "app/widgets/EditableTransparentText.h"
#include "app/widgets/ImgButton.h"
#include "app/widgets/ThemeColours.h"
#include "app/widgets/YButton.h"

namespace {

const wxSize ListSize(216, 136);
const wxSize BoxSize(216, 22);
const wxSize DiscoverSize(216, 31);
const wxSize IconSize(48, 48);
// Square, so the room's width and depth show in one scale, and as wide as the row of six
// buttons under it.
const wxSize RoomSize(6 * IconSize.x + 5 * 8, 6 * IconSize.x + 5 * 8);
const wxSize TitleSize(RoomSize.x, 40);
const wxSize EQButtonSize(30, RoomSize.y - 20);
const wxSize PresetBoxSize(120, 22);
const wxSize SceneLabelSize(BoxSize.x / 2 - 20, -1);

wxFont DinFont(int points, wxFontWeight weight) {
    return wxFont(wxFontInfo(points).FaceName("DIN").Weight(weight));
}

}  // namespace

TransparentText* VN2MainFrame::AddControlLabel(wxWindow* parent, wxWindow*, wxWindowID id, wxSizer* row,
                                               const wxString& text, const wxSize& max_size) {
    auto* label = new TransparentText(parent, id, text, wxDefaultPosition, wxDefaultSize,
                                      wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);
    label->SetMaxSize(max_size);
    label->SetForegroundColour(*wxWHITE);
    row->AddSpacer(6);
    row->Add(label, 0);
    return label;
}

void VN2MainFrame::FitToControls() {
    // Sized by its client area, not by its outer size: GTK learns the size of the window
    // manager's frame (title bar, borders) only after the window is mapped, and an outer size
    // set before then is kept by shrinking the client area, which clipped the bottom row of
    // buttons. A client size set explicitly is kept when the frame's size becomes known.
    SetClientSize(GetSizer()->GetMinSize());
    AdjustMinSize();
}

wxSizer* VN2MainFrame::BuildSceneColumn() {
    auto* col = new wxBoxSizer(wxVERTICAL);
    col->AddSpacer(15);

    config_box = new wxComboBox(this, wxID_ANY, wxString(), wxDefaultPosition, BoxSize, 0, nullptr,
                                wxCB_READONLY, wxDefaultValidator, "comboBox");
    col->Add(config_box, 0, wxEXPAND);
    config_box->Bind(wxEVT_COMBOBOX, &VN2MainFrame::OnLayoutSelected, this);
    col->AddSpacer(15);

    const wxString modes[] = {UiStrings::ModeOnline, UiStrings::ModeOffline};
    online_box = new wxComboBox(this, wxID_ANY, wxString(), wxDefaultPosition, BoxSize, 2, modes,
                                wxCB_READONLY, wxDefaultValidator, "comboBox");
    col->Add(online_box, 0, wxEXPAND);
    online_box->Bind(wxEVT_COMBOBOX, &VN2MainFrame::OnModeSelected, this);
    col->AddSpacer(15);

    discover_button = new YButton(this, wxID_ANY, UiStrings::Discover, wxDefaultPosition, DiscoverSize);
    discover_button->SetToolTip(UiStrings::TipDiscover);
    col->Add(discover_button, 0, wxEXPAND);
    // Discovery comes with the speaker list's behaviour; the button is here already.
    col->AddSpacer(15);

    speaker_list = new wxCheckListBox(this, wxID_ANY, wxDefaultPosition, ListSize, 0, nullptr, wxLB_SINGLE,
                                      wxDefaultValidator, "listBox");
    col->Add(speaker_list, 0, wxEXPAND);
    col->AddSpacer(10);

    scenes_label = new TransparentText(this, wxID_ANY, _("Scenes"));
    scenes_label->SetForegroundColour(*wxWHITE);
    col->Add(scenes_label, 0, wxEXPAND);

    auto* grid = new wxBoxSizer(wxHORIZONTAL);
    wxBoxSizer* halves[2] = {new wxBoxSizer(wxVERTICAL), new wxBoxSizer(wxVERTICAL)};
    for (int i = 0; i < NumScenes; ++i) {
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        auto* button = new wxRadioButton(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                                         i == 0 ? wxRB_GROUP : 0);
        button->Disable();
        button->Bind(wxEVT_RADIOBUTTON, &VN2MainFrame::OnSelectScene, this);
        row->Add(button, 0, wxEXPAND);
        scene_buttons[static_cast<std::size_t>(i)] = button;
        TransparentText* label =
            AddControlLabel(this, button, wxID_ANY, row, wxString::Format("%d", i + 1), SceneLabelSize);
        label->SetMinSize(wxSize(SceneLabelSize.x, -1));
        label->SetForegroundColour(wxColour(128, 128, 128));
        label->Refresh();
        scene_buttons_text[static_cast<std::size_t>(i)] = label;
        halves[i / 4]->Add(row, 1, wxEXPAND);
    }
    grid->Add(halves[0], 100, wxEXPAND);
    grid->AddSpacer(20);
    grid->Add(halves[1], 100, wxEXPAND);
    col->Add(grid, 0, wxEXPAND);
    col->AddSpacer(20);

    auto* scene_row = new wxBoxSizer(wxHORIZONTAL);
    save_scene_button = new YButton(this, wxID_ANY, UiStrings::SaveCurrent);
    save_scene_button->SetToolTip(UiStrings::TipSaveCurrent);
    save_scene_button->Disable();
    save_new_scene_button = new YButton(this, wxID_ANY, UiStrings::SaveNew);
    save_new_scene_button->SetToolTip(UiStrings::TipSaveNew);
    save_new_scene_button->Disable();
    scene_row->Add(save_scene_button, 100, wxEXPAND);
    scene_row->AddStretchSpacer(20);
    scene_row->Add(save_new_scene_button, 100, wxEXPAND);
    save_scene_button->Bind(wxEVT_BUTTON, &VN2MainFrame::OnSaveCurrentScene, this);
    save_new_scene_button->Bind(wxEVT_BUTTON, &VN2MainFrame::OnSaveNewScene, this);
    // The row spans the column so the two buttons share its width.
    col->Add(scene_row, 0, wxEXPAND);
    // The row of image buttons stays at the foot of the column, in line with those of the
    // other columns, whatever height the EQ column gives the window.
    col->AddStretchSpacer(1);
    col->AddSpacer(20);

    auto* tuning_row = new wxBoxSizer(wxHORIZONTAL);
    tuning_row->AddSpacer(20);
    const wxColour bg = ThemeColours::WindowBackground;
    import_button =
        new ImgButton("import_tunings.png", this, wxID_ANY, bg, wxString(), wxDefaultPosition, IconSize);
    export_button =
        new ImgButton("export_tunings.png", this, wxID_ANY, bg, wxString(), wxDefaultPosition, IconSize);
    rename_button =
        new ImgButton("speaker_rename.png", this, wxID_ANY, bg, wxString(), wxDefaultPosition, IconSize);
    tuning_row->Add(import_button, 0, wxEXPAND);
    tuning_row->Add(export_button, 0, wxEXPAND);
    export_button->Bind(wxEVT_BUTTON, &VN2MainFrame::OnClickExport, this);
    tuning_row->Add(rename_button, 0, wxEXPAND);
    // Import, export and rename act on the active speaker; they come with the per-speaker
    // controls and the export flow.
    col->Add(tuning_row, 0);
    return col;
}

wxSizer* VN2MainFrame::BuildSpeakerColumn() {
    auto* col = new wxBoxSizer(wxVERTICAL);
    col->AddSpacer(15);

    config_name_text = new EditableTransparentText(
        this, wxID_ANY, UiStrings::NoConfigLoaded, 30, wxDefaultPosition, TitleSize,
        wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);
    config_name_text->SetMinSize(TitleSize);
    config_name_text->SetMaxSize(TitleSize);
    config_name_text->SetForegroundColour(*wxWHITE);
    config_name_text->SetFont(DinFont(20, wxFONTWEIGHT_BOLD));
    // Held at the title size and centred over the room view, which the column may widen.
    col->Add(config_name_text, 0, wxALIGN_CENTRE_HORIZONTAL);
    Bind(EVT_EDITABLE_TEXT_CHANGED, &VN2MainFrame::OnConfigNameChanged, this, config_name_text->GetId());

    scene_name_text = new EditableTransparentText(
        this, wxID_ANY, UiStrings::NoSceneLoaded, 30, wxDefaultPosition, TitleSize,
        wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);
    scene_name_text->SetMinSize(TitleSize);
    scene_name_text->SetMaxSize(TitleSize);
    scene_name_text->SetForegroundColour(*wxWHITE);
    scene_name_text->SetFont(DinFont(16, wxFONTWEIGHT_NORMAL));
    col->Add(scene_name_text, 0, wxALIGN_CENTRE_HORIZONTAL);
    Bind(EVT_EDITABLE_TEXT_CHANGED, &VN2MainFrame::OnSceneNameChanged, this, scene_name_text->GetId());

    visualizer = new Visualizer(this, wxID_ANY, wxDefaultPosition, RoomSize, &clients);
    col->Add(visualizer, 0, wxEXPAND);
    visualizer->Bind(EVT_VSPEAKER_SELECTED, &VN2MainFrame::OnVisualizedSpeakerSelected, this);
    col->AddSpacer(16);

    auto* controls = new wxBoxSizer(wxHORIZONTAL);
    mute_box = new wxCheckBox(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, 0,
                              wxDefaultValidator, "check");
    controls->Add(mute_box, 0, wxEXPAND);
    mute_label = AddControlLabel(this, mute_box, wxID_ANY, controls, UiStrings::Mute, wxDefaultSize);
    controls->AddSpacer(8);
    solo_box = new wxCheckBox(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, 0,
                              wxDefaultValidator, "check");
    controls->Add(solo_box, 0, wxEXPAND);
    solo_label = AddControlLabel(this, solo_box, wxID_ANY, controls, UiStrings::Solo, wxDefaultSize);
    controls->AddStretchSpacer(80);
    dim_box = new wxCheckBox(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, wxCHK_3STATE,
                             wxDefaultValidator, "check");
    controls->Add(dim_box, 0, wxEXPAND);
    dim_label = AddControlLabel(this, dim_box, wxID_ANY, controls, UiStrings::Dim, wxDefaultSize);
    controls->AddSpacer(6);
    standby_box = new wxCheckBox(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, wxCHK_3STATE,
                                 wxDefaultValidator, "check");
    controls->Add(standby_box, 0);
    standby_label = AddControlLabel(this, standby_box, wxID_ANY, controls, UiStrings::Standby, wxDefaultSize);
    controls->AddSpacer(4);
    standby_text =
        new TransparentText(this, wxID_ANY, "0:00", wxDefaultPosition, wxDefaultSize, 0, "staticText");
    standby_text->SetForegroundColour(*wxWHITE);
    standby_text->SetMinSize(standby_text->GetSize());
    controls->Add(standby_text, 0, wxEXPAND);
    // Mute, solo and the standby time act on the active speaker; Dim and Standby on every
    // speaker at once (each box shows a dash while the speakers differ). Their handlers come
    // with the per-speaker controls.
    col->Add(controls, 0, wxEXPAND);
    col->AddStretchSpacer(1);
    col->AddSpacer(12);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    const wxColour bg = ThemeColours::WindowBackground;
    new_config_button =
        new ImgButton("new_config.png", this, wxID_ANY, bg, wxString(), wxDefaultPosition, IconSize);
    new_config_button->SetToolTip(UiStrings::TipNewConfig);
    new_config_button->Bind(wxEVT_BUTTON, &VN2MainFrame::OnClickNew, this);
    load_config_button =
        new ImgButton("load_config.png", this, wxID_ANY, bg, wxString(), wxDefaultPosition, IconSize);
    load_config_button->SetToolTip(UiStrings::TipLoadConfig);
    load_config_button->Bind(wxEVT_BUTTON, &VN2MainFrame::OnClickLoad, this);
    save_config_button =
        new ImgButton("save_config.png", this, wxID_ANY, bg, wxString(), wxDefaultPosition, IconSize);
    save_config_button->SetToolTip(UiStrings::TipSaveConfig);
    save_config_button->Bind(wxEVT_BUTTON, &VN2MainFrame::OnClickSave, this);
    locate_button =
        new ImgButton("locate_speaker.png", this, wxID_ANY, bg, wxString(), wxDefaultPosition, IconSize);
    locate_button->SetToolTip(UiStrings::TipLocateSpeaker);
    locate_button->Disable();
    speaker_delay_button =
        new ImgButton("speaker_delay.png", this, wxID_ANY, bg, wxString(), wxDefaultPosition, IconSize);
    speaker_delay_button->Disable();
    speaker_trim_button =
        new ImgButton("speaker_trim.png", this, wxID_ANY, bg, wxString(), wxDefaultPosition, IconSize);
    speaker_trim_button->Disable();
    bool first = true;
    for (ImgButton* b : {new_config_button, load_config_button, save_config_button, locate_button,
                         speaker_delay_button, speaker_trim_button}) {
        if (!first)
            buttons->AddSpacer(8);
        first = false;
        buttons->Add(b, 0, wxEXPAND);
    }
    col->Add(buttons, 0);
    return col;
}

wxSizer* VN2MainFrame::BuildEQToggleColumn() {
    auto* col = new wxBoxSizer(wxVERTICAL);
    col->AddStretchSpacer(80);
    eq_toggle_button = new YButton(this, wxID_ANY, UiStrings::Eq, wxDefaultPosition, EQButtonSize);
    col->Add(eq_toggle_button, 0, wxEXPAND);
    col->AddStretchSpacer(100);
    eq_toggle_button->Bind(wxEVT_BUTTON, &VN2MainFrame::ToggleSidePanel, this);
    return col;
}

wxSizer* VN2MainFrame::BuildEQColumn() {
    auto* col = new wxBoxSizer(wxVERTICAL);
    col->AddSpacer(10);
    auto* preset_box = new EQPresetComboBox(this, wxID_ANY, wxString(), wxDefaultPosition, PresetBoxSize,
                                            wxArrayString(), wxTE_PROCESS_ENTER);
    // Wide enough for a name of the longest length a speaker takes, in the widest letters, and
    // as high as the toolkit draws it.
    preset_box->SetMinSize(wxSize(PresetBoxSize.x, -1));
    preset_box->FitText(wxString(static_cast<wxUniChar>('W'), popup_math::MaxNameLength));
    eq_preset_box = preset_box;
    eq_preset_box->Disable();
    col->Add(eq_preset_box, wxSizerFlags(0).CentreHorizontal().ReserveSpaceEvenIfHidden());
    // The box shows the preset the speaker reports; it stays disabled (see SetActiveClient).
    col->AddSpacer(5);

    // The editor asks for the room its plot and its band rows need.
    eq_window = new EQWindow(this, wxID_ANY);
    col->Add(eq_window, 1, wxEXPAND);
    Bind(EQChanged, &VN2MainFrame::OnEQChanged, this);

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    const wxColour bg = ThemeColours::WindowBackground;
    rename_eq_button =
        new ImgButton("rename_eq.png", this, wxID_ANY, bg, wxString(), wxDefaultPosition, IconSize);
    rename_eq_button->SetToolTip(UiStrings::TipRenamePreset);
    rename_eq_button->Disable();
    clear_eq_button =
        new ImgButton("clear_eq.png", this, wxID_ANY, bg, wxString(), wxDefaultPosition, IconSize);
    clear_eq_button->SetToolTip(UiStrings::TipClearEq);
    clear_eq_button->Disable();
    row->Add(rename_eq_button, 0, wxEXPAND);
    row->AddSpacer(16);
    row->Add(clear_eq_button, 0, wxEXPAND);
    col->Add(row, wxSizerFlags(0).CentreHorizontal());
    BindEQCommands();
    return col;
}
