#include "app/roomview/VisualizedSpeaker.h"

#include <cmath>
#include <cstdint>
#include <optional>

#include <wx/dcclient.h>
#include <wx/dnd.h>
#include <wx/graphics.h>
#include <wx/menu.h>
#include <wx/thread.h>

#include "QVRConnect/DebugLog.h"
#include "QVRConnect/ISpeakerClient.h"
#include "QVRConnect/IgnoreEx.h"
#include "QVRConnect/SpeakerCall.h"
#include "QVRConnect/SpeakerText.h"
#include "QVRConnect/Utf8.h"
#include "app/model/SpeakerCommand.h"
#include "app/model/UiStrings.h"
#include "app/roomview/AESEBUMenu.h"
#include "app/roomview/HeldSpeakerDropTarget.h"
#include "app/roomview/SpeakerDropEvent.h"
#include "app/roomview/Visualizer.h"
#include "app/roomview/VisualizerChangedEvent.h"
#include "app/roomview/geometry/RoomGeometry.h"
#include "app/widgets/MessageBoxes.h"
#include "app/widgets/ThemeColours.h"

namespace {

// Takes a speaker dragged from the speaker list. Entering and dragging over keep the
// framework's answer, so every icon takes drops in every layout.
class SpeakerDropTarget : public HeldSpeakerDropTarget {
public:
    explicit SpeakerDropTarget(VisualizedSpeaker* icon) : icon(icon) {}
    ~SpeakerDropTarget() override = default;

    bool OnDropSpeaker(wxCoord, wxCoord, const HeldSpeaker& speaker) override {
        auto* room = dynamic_cast<Visualizer*>(icon->GetParent());
        // Not one of our speakers (any more): accepted, nothing happens. A speaker that went
        // during the drag is not placed, nor one listed at its address since.
        if (!room || !room->IsClientListed(speaker))
            return true;
        // Handled after the drag has ended, so the room view may ask a question.
        wxQueueEvent(icon, new SpeakerDropEvent(SpeakerDropInfo{speaker, icon}));
        return true;
    }

private:
    VisualizedSpeaker* icon;
};

wxColour WithAlpha(const wxColour& c, int alpha) {
    return wxColour(c.Red(), c.Green(), c.Blue(), static_cast<unsigned char>(alpha));
}

wxColour FrameColour(roomview::FrameKind kind) {
    switch (kind) {
        case roomview::FrameKind::Mute:
            return wxColour(255, 0, 0);
        case roomview::FrameKind::Solo:
            return wxColour(255, 255, 0);
        case roomview::FrameKind::Dim:
            return wxColour(0, 255, 255);
    }
    return *wxBLACK;
}

wxColour DotColour(roomview::DotKind kind) {
    switch (kind) {
        case roomview::DotKind::Fault:
            return wxColour(255, 0, 0);
        case roomview::DotKind::Limiter:
            return wxColour(255, 255, 0);
        case roomview::DotKind::Ok:
            return wxColour(0, 255, 0);
    }
    return *wxBLACK;
}

}  // namespace

VisualizedSpeaker::VisualizedSpeaker(const SpeakerPosInfo& record, Visualizer* parent, wxWindowID id,
                                     const wxPoint& pos, const wxSize& size)
    : wxWindow(parent, id, pos, size, 0, "panel"),
      name(record.Name),
      width_offset(record.WidthOffset),
      height_offset(record.HeightOffset),
      angle(record.Angle),
      colours(record.Colors),
      shape(record.Shape),
      speaker_type(record.Type),
      base_size(size),
      animate(this) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetDropTarget(new SpeakerDropTarget(this));
    SetToolTip(UiStrings::TipNoSpeakerAssigned);
    Bind(wxEVT_PAINT, &VisualizedSpeaker::OnPaint, this);
    Bind(wxEVT_CONTEXT_MENU, &VisualizedSpeaker::OnContextMenu, this);
    Bind(wxEVT_MOVE, &VisualizedSpeaker::OnMove, this);
    Bind(wxEVT_TIMER, &VisualizedSpeaker::OnAnimateTimer, this, animate.GetId());
}

VisualizedSpeaker::~VisualizedSpeaker() {
    animate.Stop();
    // Leave the speaker without a change notice: whoever destroys icons rebuilds the scene.
    if (ISpeakerClient* client = GetSpeaker())
        client->Unsubscribe(this);
    speaker = std::monostate{};
}

bool VisualizedSpeaker::IsSnapToGrid() const {
    return false;
}

ISpeakerClient* VisualizedSpeaker::GetSpeaker() const {
    if (auto* p = std::get_if<ISpeakerClient*>(&speaker))
        return *p;
    return nullptr;
}

std::string VisualizedSpeaker::GetSpeakerId() const {
    if (ISpeakerClient* client = GetSpeaker())
        return client->GetFirmwareVersion().speaker_id;
    if (auto* id = std::get_if<std::string>(&speaker))
        return *id;
    return {};
}

void VisualizedSpeaker::SetSpeaker(ISpeakerClient* client, SaveOldId save_old_id) {
    ISpeakerClient* old = GetSpeaker();
    if (client != old) {
        if (old)
            old->Unsubscribe(this);
        if (save_old_id == SaveId && !client && old) {
            std::string id;
            const SpeakerCall call = CallSpeaker([&] { id = old->GetFirmwareVersion().speaker_id; });
            if (call.Done()) {
                speaker = id;
                QVR_LOG_DEBUG("Disconnected speaker but saved ID " + id);
            } else {
                speaker = std::monostate{};
                QVR_LOG_DEBUG("Speaker left and its ID could not be read: " + call.ErrorText());
            }
        } else if (client) {
            speaker = client;
            QVR_LOG_DEBUG("Set new speaker to 0x" + qvr::FormatPointer(client));
        } else {
            speaker = std::monostate{};
            QVR_LOG_DEBUG("Speaker disconnected, ID discarded.");
        }
        Refresh(false);
        if (client)
            client->Subscribe(this);
        PostChangedEvent();
    }
    UpdateToolTip({});
}

void VisualizedSpeaker::SetSpeakerId(const std::string& id) {
    wxASSERT(!IsSpeakerAssigned());
    if (IsSpeakerAssigned())
        return;
    speaker = id;
}

void VisualizedSpeaker::UpdateToolTip(const std::string& new_name) {
    ISpeakerClient* client = GetSpeaker();
    if (!client) {
        SetToolTip(UiStrings::TipNoSpeakerAssigned);
        return;
    }
    std::string shown = new_name.empty() ? new_name : SpeakerDisplayName(new_name);
    if (shown.empty()) {
        const SpeakerCall call = CallSpeaker([&] { shown = client->DisplayName(); });
        if (!call.Done())
            QVR_LOG_DEBUG("Speaker name unavailable: " + call.ErrorText());
    }
    SetToolTip("Name: " + FromUtf8(shown));
}

void VisualizedSpeaker::SetSelected(bool s) {
    if (s == selected)
        return;
    selected = s;
    fade_alpha = s ? 0 : 255;
    fade_step = s ? roomview::kFadeStep : -roomview::kFadeStep;
    animate.Start(roomview::kFadeIntervalMs, wxTIMER_CONTINUOUS);
}

void VisualizedSpeaker::OnAnimateTimer(wxTimerEvent& event) {
    if (event.GetId() != animate.GetId())
        return;
    const roomview::FadeState next = roomview::FadeTick(fade_alpha, fade_step);
    fade_alpha = next.alpha;
    fade_step = next.step;
    if (next.finished)
        animate.Stop();
    Refresh(false);
    Update();
}

void VisualizedSpeaker::SetRotationAngle(double degrees) {
    if (degrees == angle && !std::isnan(degrees))
        return;
    angle = roomview::NormaliseAngle(degrees);
    QVR_LOG_DEBUG("New rotation angle: " + std::to_string(angle));
    Refresh(false);
}

void VisualizedSpeaker::SetVisualizedName(const std::string& new_name) {
    wxASSERT_MSG(!new_name.empty(), "!new_name.empty()");
    if (new_name.empty())
        return;
    name = new_name;
    Refresh(false);
}

void VisualizedSpeaker::SetShape(int new_shape) {
    if (new_shape == shape)
        return;
    shape = new_shape;
    Refresh();
    PostChangedEvent();
}

void VisualizedSpeaker::SetColours(const SpeakerColours& new_colours) {
    colours = new_colours;
    Refresh();
}

void VisualizedSpeaker::PostChangedEvent() {
    if (wxWindow* parent = GetParent())
        wxQueueEvent(parent, new VisualizerChangedEvent(GetId(), parent));
}

void VisualizedSpeaker::scale(double new_scale) {
    if (!(new_scale >= 0.1))
        new_scale = 0.1;
    if (new_scale > 1.0)
        new_scale = 1.0;
    scale_factor = new_scale;
    SetSize(wxSize(static_cast<int>(base_size.x * new_scale), static_cast<int>(base_size.y * new_scale)));
}

void VisualizedSpeaker::OnPaint(wxPaintEvent&) {
    // Only the halo, the body and the name are drawn: the rest of the window shows what lies
    // under it (the room's ground, a neighbouring icon that the window overlaps), which GTK 3
    // has painted first, so an icon placed close to another never covers it with a white
    // square. Unbuffered for the same reason: a buffer would first need a background of its
    // own (GTK 3 buffers the whole window anyway).
    wxPaintDC dc(this);
    const wxSize client_size = GetClientSize();
    const roomview::IntSize cs{client_size.x, client_size.y};

    std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(dc));
    if (!gc)
        return;
    gc->SetAntialiasMode(wxANTIALIAS_DEFAULT);

    if (roomview::HaloVisible(selected, fade_step)) {
        const wxColour halo = WithAlpha(ThemeColours::LightAccent, fade_alpha);
        gc->SetPen(wxPen(halo, 1));
        gc->SetBrush(wxBrush(halo));
        gc->DrawEllipse(0, 0, cs.w, cs.h);
    }

    const roomview::IntRect body = roomview::BodyRect(cs, shape, scale_factor);
    const roomview::Affine m = roomview::RotationAbout(roomview::DrawnBodyTurn(angle), cs);
    gc->SetTransform(gc->CreateMatrix(m.a, m.b, m.c, m.d, m.tx, m.ty));
    gc->SetPen(wxPen(ThemeColours::Black, 1));
    gc->SetBrush(wxBrush(ToWxColour(colours[FgColor])));
    gc->DrawRectangle(body.x, body.y, body.w, body.h);

    if (ISpeakerClient* client = GetSpeaker()) {
        bool unknown = false;
        const SpeakerCall call = CallSpeaker([&] {
            if (client->IsOnline()) {
                const wxColour dot =
                    DotColour(roomview::StatusDot(client->IsAmpFault(), client->IsLimiterEngaged()));
                const roomview::IntPoint c = roomview::StatusDotCentre(body);
                gc->SetPen(wxPen(dot, 1));
                gc->SetBrush(wxBrush(dot));
                const int r = roomview::kStatusDotRadius;
                gc->DrawEllipse(c.x - r, c.y - r, 2 * r, 2 * r);
            }
            // Only what is known is shown: a paint never waits on the speaker. What is not
            // known yet is asked beside the window, which repaints the icon once it has come.
            const std::optional<bool> mute = client->KnownMute();
            const std::optional<bool> solo = client->KnownSolo();
            const std::optional<bool> dim = client->KnownDim();
            unknown = !mute || !solo || !dim;
            gc->SetBrush(*wxTRANSPARENT_BRUSH);
            for (const auto& frame : roomview::StateFrames(body, mute.value_or(false), solo.value_or(false),
                                                           dim.value_or(false))) {
                gc->SetPen(wxPen(FrameColour(frame.kind), 3));
                gc->DrawRectangle(frame.rect.x, frame.rect.y, frame.rect.w, frame.rect.h);
            }
        });
        // The request layer has marked the speaker lost; the main window removes it.
        if (!call.Done())
            QVR_LOG_DEBUG("Speaker state unavailable while painting: " + call.ErrorText());
        else if (unknown && !client->IsLost())
            if (auto* room = dynamic_cast<Visualizer*>(GetParent()))
                room->AskUnknownStates(client);
    }

    gc->SetTransform(gc->CreateMatrix());
    DrawLabel(*gc, cs.w, cs.h);
}

void VisualizedSpeaker::DrawLabel(wxGraphicsContext& gc, int w, int h) {
    const wxFont font = GetFont();
    gc.SetFont(gc.CreateFont(font.GetPixelSize().y, font.GetFaceName(), wxFONTFLAG_DEFAULT,
                             ToWxColour(colours[BgColor])));
    const auto width_of = [&gc](const std::wstring& text) {
        double tw = 0, th = 0;
        gc.GetTextExtent(wxString(text), &tw, &th);
        return tw;
    };
    // One line, centred on the icon; only a name wider than the icon is shortened.
    const wxString label(roomview::ShortenedLabel(FromUtf8(name).ToStdWstring(), width_of, w));
    double tw = 0, th = 0;
    gc.GetTextExtent(label, &tw, &th);
    const roomview::IntPoint at = roomview::LabelOrigin({w, h}, tw, th);
    gc.DrawText(label, at.x, at.y);
}

std::unique_ptr<wxMenu> VisualizedSpeaker::MakeContextMenu() {
    auto menu = std::make_unique<wxMenu>();
    AddContextMenuItems(menu.get());
    return menu;
}

void VisualizedSpeaker::OnContextMenu(wxContextMenuEvent&) {
    auto menu = MakeContextMenu();
    PopupMenu(menu.get());
}

void VisualizedSpeaker::AddContextMenuItems(wxMenu* menu) {
    ISpeakerClient* client = GetSpeaker();
    bool online = false;
    // A speaker that cannot tell counts as offline.
    if (client)
        CallSpeaker([&] { online = client->IsOnline(); });
    const HeldSpeaker held = Hold(client);
    wxMenuItem* detach = menu->Append(wxID_ANY, UiStrings::DetachSpeaker);
    detach->Enable(client && online);
    menu->Bind(
        wxEVT_MENU, [this, held](wxCommandEvent&) { OnDetachSpeaker(held); }, detach->GetId());

    wxMenuItem* tuning = menu->Append(wxID_ANY, UiStrings::LoadTuning);
    tuning->Enable(client != nullptr);
    menu->Bind(wxEVT_MENU, &VisualizedSpeaker::OnLoadTuning, this, tuning->GetId());

    std::unique_ptr<wxMenu> aes =
        CreateAESEBUMenu(client, [this, held](AESEBUMode mode) { OnAESEBUMenu(held, mode); });
    const bool has_modes = aes->GetMenuItemCount() > 0;
    wxMenuItem* aes_item = menu->AppendSubMenu(aes.release(), UiStrings::AesEbuChannels);
    aes_item->Enable(has_modes);
}

bool VisualizedSpeaker::StillHolds(const HeldSpeaker& held) const {
    // A speaker the icon holds is alive (it tells the icon before it goes): its serial can be
    // read.
    ISpeakerClient* client = GetSpeaker();
    return client && client == held.client && client->Serial() == held.serial;
}

void VisualizedSpeaker::OnDetachSpeaker(const HeldSpeaker& held) {
    // The speaker the menu was made for may have gone while it was open, and another have
    // been placed here since.
    if (!StillHolds(held)) {
        QVR_LOG_DEBUG("The menu's speaker has left the location; nothing detached.");
        return;
    }
    SetSpeaker(nullptr, DiscardId);
}

void VisualizedSpeaker::OnLoadTuning(wxCommandEvent&) {
    ShowMessageBox("Not yet implemented.", wxOK, this);
}

void VisualizedSpeaker::OnAESEBUMenu(const HeldSpeaker& held, AESEBUMode mode) {
    if (!StillHolds(held)) {
        QVR_LOG_DEBUG("The menu's speaker has left the location; no AES/EBU mode set.");
        return;
    }
    ISpeakerClient* client = held.client;
    if (RunSpeakerCommand([&] { client->DoSetAESEBUMode(mode); }) == SpeakerCallEnd::Refused)
        ShowRefusal({client}, "the new AES/EBU input channel", this);
}

void VisualizedSpeaker::OnMove(wxMoveEvent&) {
    UpdateOffsetsFromPosition();
}

void VisualizedSpeaker::DoMoveWindow(int x, int y, int width, int height) {
    wxWindow::DoMoveWindow(x, y, width, height);
    UpdateOffsetsFromPosition();
}

void VisualizedSpeaker::UpdateOffsetsFromPosition() {
    wxWindow* parent = GetParent();
    if (!parent)
        return;
    const wxPoint pos = GetPosition();
    const wxSize icon = GetSize();
    const wxSize room_size = parent->GetSize();
    const wxSize room_client = parent->GetClientSize();
    // Where the current fractions put the icon: a move there (the icon being placed or
    // realised) keeps the fractions exactly as the configuration has them.
    const roomview::IntPoint placed =
        roomview::IconOrigin({room_client.x, room_client.y}, width_offset, height_offset, {icon.x, icon.y});
    if (placed.x == pos.x && placed.y == pos.y)
        return;
    // A room without a size yet gives no fractions; keep the last good ones.
    if (auto f = roomview::CentreFractions({pos.x, pos.y}, {icon.x, icon.y}, {room_size.x, room_size.y})) {
        width_offset = f->width_offset;
        height_offset = f->height_offset;
    }
}

void VisualizedSpeaker::ParmChanged(const ParmChangedInfo& info) {
    // Whichever thread told us, the icon is updated on the GUI thread, and only while it is
    // there and still shows the speaker that changed.
    const HeldSpeaker held = Hold(info.client);
    const auto still_shown = [this, held] { return StillHolds(held); };
    switch (info.parm) {
        case SpeakerParm::Dim:
        case SpeakerParm::Mute:
        case SpeakerParm::Solo:
            QVR_LOG_DEBUG("Refreshing speaker due to parameter change.");
            to_window.Post([this, still_shown] {
                if (still_shown())
                    Refresh(false);
            });
            break;
        case SpeakerParm::Name:
            if (const auto* text = std::get_if<std::string>(&info.value)) {
                QVR_LOG_DEBUG("Updating tooltip name to " + *text);
                to_window.Post([this, still_shown, new_name = *text] {
                    if (still_shown())
                        UpdateToolTip(new_name);
                });
            }
            break;
        default:
            // EQ bands (a scene task's writes among them) change nothing the icon shows.
            break;
    }
}

void VisualizedSpeaker::ClientGone(ISpeakerClient* client) {
    // A client is deleted on the GUI thread only.
    wxASSERT(wxThread::IsMain());
    if (client)
        client->Unsubscribe(this);
    if (GetSpeaker() == client)
        speaker = std::monostate{};
    Refresh(false);
    UpdateToolTip({});
}
