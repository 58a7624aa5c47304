/*
 * Resolves GLib and GTK functions with dlsym once, into a static table whose missing entries stay
 * null. The cancel helpers check their function, and where they can the object's type, before
 * calling. LoopWatch installs up to four emission hooks on GtkWidget's map, unmap, drag-begin and
 * drag-end signals; each hook's data points into the watch's own hooks array. OnEmission picks the
 * menu or drag context out of the signal's values and passes it to Note. Note drops repeats
 * against the held list, takes a reference at a begin, reports, and releases that reference after
 * the end report.
 */
#include "app/shell/GtkModalLoops.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "QVRConnect/DebugLog.h"

namespace gtkloops {

namespace {

// GLib's C types as the calls below need them (LP64: GType and gsize are unsigned long).
using GType = unsigned long;
using GBoolean = int;
// A GValue: its type, then two 64-bit data words; param_values is an array of them.
struct GValueStorage {
    GType type;
    // param_values are indexed with this 24-byte stride; reading the object from the right value
    // depends on it.
    std::uint64_t data[2];
};
static_assert(sizeof(GValueStorage) == 24, "GValue is three words on this platform");
using EmissionHook = GBoolean (*)(void* hint, unsigned n_values, const void* values, void* data);

// GTK's GTK_RESPONSE_CANCEL.
constexpr int kGtkResponseCancel = -6;

struct Gtk {
    GType (*widget_type)() = nullptr;
    GType (*menu_type)() = nullptr;
    GType (*menu_shell_type)() = nullptr;
    GType (*dialog_type)() = nullptr;
    GBoolean (*is_a)(void* instance, GType type) = nullptr;
    void* (*value_get_object)(const void* value) = nullptr;
    void* (*object_ref)(void* object) = nullptr;
    void (*object_unref)(void* object) = nullptr;
    unsigned (*signal_lookup)(const char* name, GType type) = nullptr;
    unsigned long (*add_emission_hook)(unsigned signal_id, std::uint32_t detail, EmissionHook hook,
                                       void* data, void (*destroy)(void*)) = nullptr;
    void (*remove_emission_hook)(unsigned signal_id, unsigned long hook_id) = nullptr;
    void (*dialog_response)(void* dialog, int response) = nullptr;
    void (*menu_shell_cancel)(void* menu_shell) = nullptr;
    void (*drag_cancel)(void* context) = nullptr;

    // Only type checks need these two; the other pointers are checked where they are used.
    bool TypesKnown() const { return widget_type && is_a; }
};

template <typename F>
void Find(F& fn, const char* name) {
    // RTLD_DEFAULT searches what the process has already loaded, so only a GTK the framework
    // brought in is found; because the table is built once, each missing name is logged once.
    fn = reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
    if (!fn)
        QVR_LOG_DEBUG(std::string("GTK function not found: ") + name);
}

const Gtk& Functions() {
    static const Gtk gtk = [] {
        Gtk g;
        Find(g.widget_type, "gtk_widget_get_type");
        Find(g.menu_type, "gtk_menu_get_type");
        Find(g.menu_shell_type, "gtk_menu_shell_get_type");
        Find(g.dialog_type, "gtk_dialog_get_type");
        Find(g.is_a, "g_type_check_instance_is_a");
        Find(g.value_get_object, "g_value_get_object");
        Find(g.object_ref, "g_object_ref");
        Find(g.object_unref, "g_object_unref");
        Find(g.signal_lookup, "g_signal_lookup");
        Find(g.add_emission_hook, "g_signal_add_emission_hook");
        Find(g.remove_emission_hook, "g_signal_remove_emission_hook");
        Find(g.dialog_response, "gtk_dialog_response");
        Find(g.menu_shell_cancel, "gtk_menu_shell_cancel");
        Find(g.drag_cancel, "gtk_drag_cancel");
        return g;
    }();
    return gtk;
}

bool IsA(void* instance, GType (*type)()) {
    const Gtk& gtk = Functions();
    // type() is called on each check; a null instance, a null type getter or a missing is_a gives
    // false.
    return instance && type && gtk.is_a && gtk.is_a(instance, type()) != 0;
}

}  // namespace

bool RespondCancel(void* widget) {
    const Gtk& gtk = Functions();
    // A missing dialog_type makes IsA false, so the response is never sent to an unchecked widget.
    if (!gtk.dialog_response || !IsA(widget, gtk.dialog_type))
        return false;
    gtk.dialog_response(widget, kGtkResponseCancel);
    return true;
}

bool CancelMenu(void* menu) {
    const Gtk& gtk = Functions();
    if (!gtk.menu_shell_cancel || !IsA(menu, gtk.menu_shell_type))
        return false;
    gtk.menu_shell_cancel(menu);
    return true;
}

bool CancelDrag(void* drag_context) {
    const Gtk& gtk = Functions();
    // The drag context is not type-checked, only tested for null.
    if (!gtk.drag_cancel || !drag_context)
        return false;
    gtk.drag_cancel(drag_context);
    return true;
}

LoopWatch::LoopWatch(Report report_) : report(std::move(report_)) {
    const Gtk& gtk = Functions();
    // Without every one of these no hook is installed, hook_count stays 0 and Watching reports
    // false.
    if (!gtk.TypesKnown() || !gtk.signal_lookup || !gtk.add_emission_hook || !gtk.remove_emission_hook ||
        !gtk.value_get_object || !gtk.object_ref || !gtk.object_unref)
        return;
    // A popup menu is shown (mapped) for as long as PopupMenu waits for it; a drag runs from
    // its source's drag-begin to its drag-end.
    Add("map", What::Menu, true);
    // The four Add calls fill exactly the four slots of hooks.
    Add("unmap", What::Menu, false);
    Add("drag-begin", What::Drag, true);
    Add("drag-end", What::Drag, false);
}

LoopWatch::~LoopWatch() {
    const Gtk& gtk = Functions();
    // Only hooks that were installed were counted, so only those are removed.
    for (int i = 0; i < hook_count; ++i)
        gtk.remove_emission_hook(hooks[i].signal_id, hooks[i].hook_id);
    // Objects still open here, such as a menu still shown, lose their reference without an end
    // report.
    for (void* object : held)
        gtk.object_unref(object);
}

void LoopWatch::Note(What what, void* object, bool begins) {
    const Gtk& gtk = Functions();
    const auto it = std::find(held.begin(), held.end(), object);
    // Example: map emitted twice for one menu finds it held at the second emission and is ignored;
    // an unmap for a menu never seen shown finds nothing and is ignored too.
    if (begins == (it != held.end()))
        return;  // shown twice, or hidden without having been seen shown
    if (begins) {
        // Held while it is reported open, so that no report ever names a freed object.
        gtk.object_ref(object);
        held.push_back(object);
    } else {
        // Erased before the report, but the reference is dropped only after it, so the object
        // lives while the end is reported.
        held.erase(it);
    }
    // Caught here so that a std::exception from the report does not unwind into GLib's C code
    // through the hook.
    try {
        report(what, object, begins);
    } catch (const std::exception& e) {
        QVR_LOG_DEBUG(std::string("Reporting a toolkit loop failed: ") + e.what());
    }
    if (!begins)
        gtk.object_unref(object);
}

void LoopWatch::Add(const char* signal, What what, bool begins) {
    const Gtk& gtk = Functions();
    // Looked up on GtkWidget, so map and unmap fire for every widget; OnEmission keeps only menus.
    const unsigned id = gtk.signal_lookup(signal, gtk.widget_type());
    if (id == 0)
        return;
    Hook& hook = hooks[hook_count];
    hook.owner = this;
    hook.signal_id = id;
    hook.what = what;
    hook.begins = begins;
    hook.hook_id =
        gtk.add_emission_hook(id, 0, reinterpret_cast<EmissionHook>(&LoopWatch::OnEmission), &hook, nullptr);
    if (hook.hook_id != 0)
        ++hook_count;
}

int LoopWatch::OnEmission(void*, unsigned n_values, const void* values, void* data) {
    const auto& hook = *static_cast<const Hook*>(data);
    const Gtk& gtk = Functions();
    const auto* params = static_cast<const GValueStorage*>(values);
    // The instance comes first; a drag signal's second value is its drag context.
    void* object = nullptr;
    if (hook.what == What::Menu) {
        if (n_values >= 1) {
            // For map and unmap the first value is the emitting widget; anything not a GtkMenu is
            // ignored.
            void* widget = gtk.value_get_object(&params[0]);
            if (IsA(widget, gtk.menu_type))
                object = widget;
        }
    } else if (n_values >= 2) {
        // A drag signal's second value is its drag context.
        object = gtk.value_get_object(&params[1]);
    }
    if (object)
        hook.owner->Note(hook.what, object, hook.begins);
    return 1;  // stay installed
}

}  // namespace gtkloops
