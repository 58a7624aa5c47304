#pragma once
// The program's application object and its main windows, as the shell's tests that run in
// this process see them.
#include <vector>

#include <wx/app.h>
#include <wx/toplevel.h>

#include "app/framebase/OrvaneFrameBase.h"
#include "app/shell/orvane_wx.h"

namespace appshelltest {

inline OrvaneApp& App() {
    return static_cast<OrvaneApp&>(*wxTheApp);
}

// The main windows (VN2 or TOVEK) that are not being deleted, oldest first.
inline std::vector<OrvaneFrameBase*> MainWindows() {
    std::vector<OrvaneFrameBase*> found;
    for (wxWindow* w : wxTopLevelWindows)
        if (auto* f = dynamic_cast<OrvaneFrameBase*>(w); f && !f->IsBeingDeleted())
            found.push_back(f);
    return found;
}

}  // namespace appshelltest
