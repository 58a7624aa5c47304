#pragma once
// The few GTK calls that end what the toolkit runs in loops of its own: a message box run by
// gtk_dialog_run, a popup menu, a drag-and-drop. The build has no GTK development files (the
// framework hides the toolkit), so the functions are looked up at run time in the GTK that the
// framework has loaded; where one is missing the call does nothing and returns false.
//
// GUI thread only.
#include <functional>
#include <vector>

namespace gtkloops {

// A GtkDialog run by gtk_dialog_run returns as if its Cancel button were pressed. False when
// `widget` is not a GtkDialog.
bool RespondCancel(void* widget);
// A shown menu closes as Escape closes it.
bool CancelMenu(void* menu);
// A drag in progress ends as cancelled (its source sees the drag fail).
bool CancelDrag(void* drag_context);

// Reports menus as they are shown and hidden and drags as they begin and end, with the
// toolkit's object (the GtkMenu, the GdkDragContext), while it lives. The object is held (a
// reference) between the two reports.
class LoopWatch {
public:
    enum class What { Menu, Drag };
    using Report = std::function<void(What what, void* object, bool begins)>;

    explicit LoopWatch(Report report);
    ~LoopWatch();
    LoopWatch(const LoopWatch&) = delete;
    LoopWatch& operator=(const LoopWatch&) = delete;

    // False when the toolkit's signals could not be followed.
    bool Watching() const { return hook_count > 0; }

private:
    struct Hook {
        LoopWatch* owner = nullptr;
        unsigned signal_id = 0;
        unsigned long hook_id = 0;
        What what = What::Menu;
        bool begins = false;
    };
    static int OnEmission(void* hint, unsigned n_values, const void* values, void* data);
    void Add(const char* signal, What what, bool begins);
    void Note(What what, void* object, bool begins);

    Report report;
    Hook hooks[4];
    int hook_count = 0;
    std::vector<void*> held;
};

}  // namespace gtkloops
