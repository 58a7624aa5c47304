#include "app/roomview/MenuItemImage.h"

#include <wx/menuitem.h>

#if defined(__WXGTK__)
#include <dlfcn.h>
#endif

void ShowMenuItemImageAlways(wxMenuItem* item) {
#if defined(__WXGTK__)
    if (!item || !item->GetMenuItem())
        return;
    // GTK is already loaded by the toolkit; look the two functions up in the running program
    // rather than building against GTK's own headers.
    using TypeCheck = int (*)(void*, unsigned long);
    using GetType = unsigned long (*)();
    using SetAlways = void (*)(void*, int);
    static const auto get_type =
        reinterpret_cast<GetType>(dlsym(RTLD_DEFAULT, "gtk_image_menu_item_get_type"));
    static const auto set_always =
        reinterpret_cast<SetAlways>(dlsym(RTLD_DEFAULT, "gtk_image_menu_item_set_always_show_image"));
    static const auto is_a = reinterpret_cast<TypeCheck>(dlsym(RTLD_DEFAULT, "g_type_check_instance_is_a"));
    if (!get_type || !set_always || !is_a)
        return;
    void* widget = item->GetMenuItem();
    if (is_a(widget, get_type()))
        set_always(widget, 1);
#else
    (void)item;
#endif
}
