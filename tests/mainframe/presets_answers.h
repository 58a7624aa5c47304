#pragma once
// Answers for the modal dialogs of the preset commands and the EQ file import, for use inside
// wxTEST_DIALOG: each notes what the dialog showed and returns the answer a user would give.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <wx/checkbox.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>
#include <wx/textctrl.h>

#include "QVRConnect/Utf8.h"
#include "app/dialogs/ConfirmCancelDialog.h"
#include "app/popups/SpeakerName.h"

namespace mftest {

// The texts of every label inside a window (for dialogs that show their message as labels).
inline std::vector<std::string> LabelsOf(wxWindow* window) {
    std::vector<std::string> labels;
    for (wxWindow* child : window->GetChildren()) {
        labels.push_back(ToUtf8(child->GetLabel()));
        for (const std::string& inner : LabelsOf(child))
            labels.push_back(inner);
    }
    return labels;
}

// A message box: notes "message|caption" and answers with `answer` (wxID_OK, wxID_CANCEL...).
class NoteMessageBox : public wxExpectModalBase<wxMessageDialog> {
public:
    NoteMessageBox(std::vector<std::string>* seen, int answer = wxID_OK) : seen(seen), answer(answer) {}

protected:
    int OnInvoked(wxMessageDialog* dlg) const override {
        seen->push_back(ToUtf8(dlg->GetMessage() + "|" + dlg->GetTitle()));
        return answer;
    }

private:
    std::vector<std::string>* seen;
    int answer;
};

// The confirmation: ticks "Don't show this message again." as asked and answers Continue
// (5100) or Cancel (5101). Notes the title, the labels and the dialog's bottom-left corner.
struct ConfirmSeen {
    std::string title;
    std::vector<std::string> labels;
    wxPoint bottom_left;
    int count = 0;
};

class AnswerConfirm : public wxExpectModalBase<ConfirmCancelDialog> {
public:
    AnswerConfirm(int answer, bool tick, ConfirmSeen* seen = nullptr)
        : answer(answer), tick(tick), seen(seen) {}

protected:
    int OnInvoked(ConfirmCancelDialog* dlg) const override {
        if (seen) {
            ++seen->count;
            seen->title = ToUtf8(dlg->GetTitle());
            seen->labels = LabelsOf(dlg);
            const wxRect r = dlg->GetRect();
            seen->bottom_left = wxPoint(r.x, r.y + r.height);
        }
        if (dlg->dont_show_box)
            dlg->dont_show_box->SetValue(tick);
        if (answer == ConfirmCancelDialog::ContinueId)
            dlg->TransferDataFromWindow();
        return answer;
    }

private:
    int answer;
    bool tick;
    ConfirmSeen* seen;
};

// The rename pop-up: types `name` and presses OK (or Cancel when `cancel`). Notes the title
// and the labels (the current name is one of them).
struct NameDialogSeen {
    std::string title;
    std::vector<std::string> labels;
};

class AnswerNameDialog : public wxExpectModalBase<SpeakerNameDialog> {
public:
    AnswerNameDialog(std::string name, NameDialogSeen* seen, bool cancel = false)
        : name(std::move(name)), seen(seen), cancel(cancel) {}

protected:
    int OnInvoked(SpeakerNameDialog* dlg) const override {
        if (seen) {
            seen->title = ToUtf8(dlg->GetTitle());
            seen->labels = LabelsOf(dlg);
        }
        if (cancel)
            return wxID_CANCEL;
        dlg->NameText()->ChangeValue(FromUtf8(name));
        if (!dlg->Validate() || !dlg->TransferDataFromWindow())
            return wxID_CANCEL;
        return wxID_OK;
    }

private:
    std::string name;
    NameDialogSeen* seen;
    bool cancel;
};

// While it lives, any modal dialog fails the test and is answered Cancel at once, so that a
// question that must not come cannot leave a test waiting.
class NoModalDialogs : public wxModalDialogHook {
public:
    NoModalDialogs() { Register(); }
    ~NoModalDialogs() override { Unregister(); }

protected:
    int Enter(wxDialog* dlg) override {
        ADD_FAILURE() << "unexpected dialog \"" << ToUtf8(dlg->GetTitle()) << "\"";
        return wxID_CANCEL;
    }
    void Exit(wxDialog*) override {}
};

}  // namespace mftest

// Runs code that must show no modal dialog.
#define EXPECT_NO_DIALOG(code)                \
    {                                         \
        ::mftest::NoModalDialogs no_dialogs_; \
        code;                                 \
    }
